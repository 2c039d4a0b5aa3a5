// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>

namespace kelvane::ui {

// A push button that shows keyboard focus with a ring of its own, inside its
// face: an accent-filled button hides the style's ring, drawn in the accent.
class FocusRingButton final : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelvane::ui
