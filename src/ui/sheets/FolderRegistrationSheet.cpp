// SPDX-License-Identifier: MIT
#include "ui/sheets/FolderRegistrationSheet.h"

#include "ui/common/TextStyles.h"
#include "operations/folders/FolderRegistration.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/SheetButtons.h"
#include "ui/common/VisibleName.h"
#include "ui/sheets/SheetWidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane::ui {

// Lets the user register a folder. It shows the folder's name and parent path, a subfolders
// checkbox, a file count and an error line. All of these rest on a FolderRegistration state object
// that the sheet creates and parents to itself. The checkbox writes into that state, and each
// changed signal from the state calls refresh, which redraws the busy bar, the count and the
// error. The register button asks the state to register and accepts the dialog only when that
// succeeds.
FolderRegistrationSheet::FolderRegistrationSheet(const std::filesystem::path& folderURL, store::ModelContext& context,
                                                 QWidget* parent)
    : QDialog(parent), state_(new operations::FolderRegistration(folderURL, context, this))
{
    QVBoxLayout* layout = sheets::setUpConfirmationSheet(this, "folderRegistrationSheet", 420);

    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    auto* name = new QLabel(visibleName(folderURL.filename()));
    name->setObjectName(QStringLiteral("folderName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.35);
    name->setFont(nameFont);
    auto* parentPath = new ElidedLabel(Qt::ElideMiddle);
    parentPath->setObjectName(QStringLiteral("parentPath"));
    // The parent path is shown in a smaller, secondary, middle-elided line, so a deep path never
    // widens the sheet.
    parentPath->setText(visibleName(folderURL.parent_path()));
    setSecondaryText(parentPath);
    QFont captionFont = parentPath->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    parentPath->setFont(captionFont);
    names->addWidget(name);
    names->addWidget(parentPath);
    layout->addLayout(names);

    subfolders_ = new QCheckBox(QStringLiteral("サブフォルダを含む"));
    // The checkbox starts from the state's own setting rather than from a fixed value.
    subfolders_->setChecked(state_->includeSubfolders());
    connect(subfolders_, &QCheckBox::toggled, state_, &operations::FolderRegistration::setIncludeSubfolders);
    layout->addWidget(subfolders_);

    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("対象ファイル数:")));
    counting_ = new QProgressBar;
    // A range of 0 to 0 makes QProgressBar show a busy indicator with no value; it is visible only
    // while counting.
    counting_->setRange(0, 0);
    counting_->setTextVisible(false);
    counting_->setFixedSize(40, 10);
    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("fileCount"));
    count_->setTextFormat(Qt::PlainText);
    countRow->addWidget(counting_);
    countRow->addWidget(count_);
    countRow->addStretch(1);
    layout->addLayout(countRow);

    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("errorMessage"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, onWindow(QColor(0xc0, 0x1c, 0x28)));
    error_->setPalette(red);
    error_->setFont(captionFont);
    layout->addWidget(error_);

    connect(addSheetButtons(layout, this, QStringLiteral("登録")), &QPushButton::clicked, this,
            &FolderRegistrationSheet::registerFolder);

    // Connected before startCount, so a change emitted during startCount is not missed; the
    // refresh call afterwards draws the starting state in any case.
    connect(state_, &operations::FolderRegistration::changed, this, &FolderRegistrationSheet::refresh);
    state_->startCount();
    refresh();
}

// While counting this is empty because the busy bar shows instead. When counting ended without a
// count it is a dash. Otherwise it is the number, for example 1250 gives "1250".
QString FolderRegistrationSheet::countText() const
{
    if (state_->isCounting())
        return {};
    if (!state_->fileCount())
        return QStringLiteral("—");
    return QString::number(*state_->fileCount());
}

void FolderRegistrationSheet::refresh()
{
    counting_->setVisible(state_->isCounting());
    count_->setVisible(!state_->isCounting());
    count_->setText(countText());
    QFont countFont = count_->font();
    countFont.setBold(state_->fileCount().has_value());
    count_->setFont(countFont);
    // Only the dash gets secondary styling; a real count is bold in the normal text colour.
    setSecondaryText(count_, !state_->fileCount());
    const auto& message = state_->errorMessage();
    error_->setVisible(message.has_value());
    // An empty error text goes with a hidden label, so no blank line is left behind.
    error_->setText(message ? QString::fromStdString(*message) : QString());
    // Showing or hiding the busy bar, the count or the error line changes the content's height, so
    // the dialog is resized to fit on every refresh.
    adjustSize();
}

void FolderRegistrationSheet::registerFolder()
{
    // When registerFolder returns false the sheet is not accepted and stays open.
    if (state_->registerFolder())
        accept();
}

}  // namespace kelvane::ui
