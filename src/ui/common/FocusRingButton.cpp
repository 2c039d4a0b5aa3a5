// SPDX-License-Identifier: MIT
#include "ui/common/FocusRingButton.h"

#include "ui/common/TextStyles.h"

#include <QPainter>

namespace kelvane::ui {

// The style paints the button first, so the ring is drawn over its face. A button that lacks focus
// or is disabled keeps the style's look alone.
void FocusRingButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (!hasFocus() || !isEnabled())
        return;
    QPainter painter(this);
    paintFocusRing(&painter, rect(), palette().color(QPalette::Button), palette());
}

}  // namespace kelvane::ui
