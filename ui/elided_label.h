// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A one-line label that shortens its text with "…" when it is given less room than the
// text needs, instead of being cut off or pushing its neighbours aside.
#include <QLabel>

namespace quern::ui {

class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quern::ui
