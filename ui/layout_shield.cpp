// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/layout_shield.h"

#include <QEvent>

namespace quern::ui {

LayoutShield::LayoutShield(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  child_->setParent(this);
  setSizePolicy(child_->sizePolicy());
  last_ = Current();
}

QSize LayoutShield::sizeHint() const { return child_->sizeHint(); }
QSize LayoutShield::minimumSizeHint() const { return child_->minimumSizeHint(); }
bool LayoutShield::hasHeightForWidth() const { return child_->hasHeightForWidth(); }
int LayoutShield::heightForWidth(int width) const { return child_->heightForWidth(width); }

LayoutShield::Hints LayoutShield::Current() const {
  return {child_->sizeHint(), child_->minimumSizeHint(), hasHeightForWidth() ? heightForWidth(width()) : -1};
}

bool LayoutShield::event(QEvent* e) {
  // The child asks for a new layout: without a layout of its own this widget gets the
  // request and forwards it only when the answer to the layout would differ.
  if (e->type() == QEvent::LayoutRequest) {
    const Hints now = Current();
    if (!(now == last_)) {
      last_ = now;
      updateGeometry();
    }
    return true;
  }
  return QWidget::event(e);
}

void LayoutShield::resizeEvent(QResizeEvent* e) {
  child_->setGeometry(rect());
  last_ = Current();
  QWidget::resizeEvent(e);
}

}  // namespace quern::ui
