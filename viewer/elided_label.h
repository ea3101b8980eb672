// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QLabel>

namespace quern::viewer {

// A one-line label that shortens its text with "..." to the room it has (the whole text
// in its tooltip), so a long path never pushes the status bar off a small screen.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();
  QString full_;
};

}  // namespace quern::viewer
