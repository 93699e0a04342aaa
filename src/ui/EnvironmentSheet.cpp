/*
 * Dialog for creating or editing an environment: name, default folder, tint, bypass flag and a set
 * of pre-approved tool rules. The constructor builds the widgets and, when editing, fills them
 * from the given environment. After that, every change reaches updateState through a setter or a
 * signal; updateState recomputes the derived widget state from the members and refits the height.
 * save turns the members into an EnvironmentDraft for AppState and closes the sheet unless
 * creation fails. Folder picking goes through a replaceable process-wide chooser, and a
 * QFileDialog is shown only when none is set.
 */
#include "ui/EnvironmentSheet.h"

#include "core/AppState.h"
#include "environments/EnvironmentDraft.h"
#include "environments/PermissionTool.h"
#include "ui/HomePath.h"
#include "ui/Widgets.h"
#include "ui/display/DisplayFormat.h"
#include "ui/display/Symbols.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A function-local static, so every sheet shares the chooser and it starts as an empty
// std::function, which selects the file dialog.
EnvironmentSheet::FolderChooser& folderChooser()
{
    static EnvironmentSheet::FolderChooser chooser;
    return chooser;
}

// Both roles are set, so the colour applies whichever of WindowText or Text the widget paints its
// text with.
void setForeground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

void EnvironmentSheet::setFolderChooser(FolderChooser chooser)
{
    // Passing an empty function switches folder picking back to the file dialog.
    folderChooser() = std::move(chooser);
}

std::optional<QString> EnvironmentSheet::chooseFolder(
    QWidget* parent, const QString& acceptLabel, const std::optional<QString>& startFolder)
{
    // A set chooser replaces the dialog entirely, and its answer is returned as is.
    if (folderChooser())
        return folderChooser()(parent, acceptLabel, startFolder);
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    if (startFolder)
        dialog.setDirectory(*startFolder);
    // Cancelling, or accepting with nothing selected, gives nullopt, so the caller keeps its
    // current folder.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

EnvironmentSheet::EnvironmentSheet(AppState& appState, std::optional<ClaudeEnvironment> editing, QWidget* parent)
    : QDialog(parent)
    , m_appState(appState)
    , m_editing(std::move(editing))
{
    setObjectName(QStringLiteral("environmentSheet"));
    // The sheet deletes itself when closed, so a caller must not use its pointer after accept or
    // reject.
    setAttribute(Qt::WA_DeleteOnClose);
    // WindowModal blocks input to the parent window only, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(isCreateMode() ? QStringLiteral("New Environment") : QStringLiteral("Edit Environment"));
    // The width is fixed here, and fitHeight sets the height for this width.
    setFixedWidth(480);
    // Wrapped notes need their height for the sheet's width.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    const QPalette& palette = this->palette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setFont(scaledFont(font(), 1.15, QFont::DemiBold));
    column->addWidget(title);

    m_nameField = new QLineEdit(this);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->setPlaceholderText(QStringLiteral("Name"));
    m_nameField->setClearButtonEnabled(false);
    column->addWidget(m_nameField);

    // Default folder.
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    auto* folderCaption = new QLabel(QStringLiteral("Default folder:"), this);
    folderRow->addWidget(folderCaption);
    m_folderLabel = new ElidedLabel(this);
    m_folderLabel->setObjectName(QStringLiteral("defaultFolderLabel"));
    setForeground(m_folderLabel, secondaryLabelColor(palette));
    folderRow->addWidget(m_folderLabel, 1);
    m_clearFolderButton = new QToolButton(this);
    m_clearFolderButton->setObjectName(QStringLiteral("clearFolderButton"));
    m_clearFolderButton->setAutoRaise(true);
    m_clearFolderButton->setIcon(symbolIcon(u"xmark.circle.fill", secondaryLabelColor(palette)));
    m_clearFolderButton->setToolTip(QStringLiteral("Clear default folder"));
    // Clearing goes through setDefaultDirectory, so the folder label and this button's visibility
    // are updated with it.
    connect(m_clearFolderButton, &QToolButton::clicked, this, [this] { setDefaultDirectory(std::nullopt); });
    folderRow->addWidget(m_clearFolderButton);
    auto* chooseButton = new QPushButton(QStringLiteral("Choose…"), this);
    chooseButton->setObjectName(QStringLiteral("chooseFolderButton"));
    chooseButton->setAutoDefault(false);
    connect(chooseButton, &QPushButton::clicked, this, &EnvironmentSheet::chooseDefaultFolder);
    folderRow->addWidget(chooseButton);
    column->addLayout(folderRow);

    // Tint.
    auto* tintRow = new QHBoxLayout;
    tintRow->setSpacing(8);
    tintRow->addWidget(new QLabel(QStringLiteral("Tint:"), this));
    // Buttons are appended in the order of allEnvironmentTints(), and updateState relies on button
    // i matching tint i.
    for (const EnvironmentTint tint : allEnvironmentTints()) {
        auto* button = new TintButton(tintColor(rawValue(tint), palette), this);
        button->setObjectName(QStringLiteral("tint-") + rawValue(tint));
        button->setAccessibleName(rawValue(tint));
        button->setToolTip(rawValue(tint));
        connect(button, &TintButton::clicked, this,
            [this, tint] { setTint(m_tint == tint ? std::nullopt : std::optional<EnvironmentTint>(tint)); });
        m_tintButtons.append(button);
        tintRow->addWidget(button);
    }
    tintRow->addStretch(1);
    column->addLayout(tintRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    setForeground(divider, tertiaryLabelColor(palette));
    column->addWidget(divider);

    // Permissions.
    auto* permissions = new QVBoxLayout;
    permissions->setSpacing(8);
    m_bypassCheckBox = new QCheckBox(QStringLiteral("Bypass permissions"), this);
    m_bypassCheckBox->setObjectName(QStringLiteral("bypassCheckBox"));
    m_bypassCheckBox->setFont(scaledFont(font(), 1.0, QFont::Medium));
    setForeground(m_bypassCheckBox, systemColor(SystemColor::orange, palette));
    permissions->addWidget(m_bypassCheckBox);
    auto* bypassNote
        = new QLabel(QStringLiteral("Claude runs every tool without asking. All sessions in this environment."), this);
    bypassNote->setFont(scaledFont(font(), 0.85));
    bypassNote->setWordWrap(true);
    bypassNote->setContentsMargins(24, 0, 0, 0);
    setForeground(bypassNote, secondaryLabelColor(palette));
    permissions->addWidget(bypassNote);

    m_toolListToggle = new QToolButton(this);
    m_toolListToggle->setObjectName(QStringLiteral("toolListToggle"));
    m_toolListToggle->setText(QStringLiteral("Pre-approve individual tools"));
    m_toolListToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolListToggle->setAutoRaise(true);
    m_toolListToggle->setCheckable(true);
    permissions->addWidget(m_toolListToggle);

    m_toolList = new QWidget(this);
    m_toolList->setObjectName(QStringLiteral("toolList"));
    auto* toolColumn = new QVBoxLayout(m_toolList);
    toolColumn->setContentsMargins(22, 0, 0, 0);
    toolColumn->setSpacing(4);
    // Rules are shown in the system fixed font at 85% of the dialog font's point size.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font().pointSizeF() * 0.85);
    for (const PermissionTool tool : allPermissionTools()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* check = new QCheckBox(rawValue(tool), m_toolList);
        check->setObjectName(QStringLiteral("tool-") + rawValue(tool));
        const QString rule = allowRule(tool);
        // Each box edits m_allowedTools directly as it toggles; save reads the set, not the boxes.
        connect(check, &QCheckBox::toggled, this, [this, rule](bool on) {
            if (on)
                m_allowedTools.insert(rule);
            else
                m_allowedTools.remove(rule);
        });
        auto* ruleLabel = new QLabel(rule, m_toolList);
        ruleLabel->setFont(mono);
        setForeground(ruleLabel, tertiaryLabelColor(palette));
        row->addWidget(check);
        row->addWidget(ruleLabel);
        row->addStretch(1);
        toolColumn->addLayout(row);
    }
    permissions->addWidget(m_toolList);
    column->addLayout(permissions);

    // The login note is shown only when creating, since only a new environment needs it.
    if (isCreateMode()) {
        column->addWidget(makeSymbolNote(QStringLiteral("info.circle"),
            QStringLiteral("New environments need a one-time /login inside the first terminal."),
            secondaryLabelColor(palette), 0.85, this));
    }
    column->addWidget(makeSymbolNote(QStringLiteral("gearshape.2"),
        QStringLiteral(
            "settings.json in this environment is managed by Corvane — hand-edits are overwritten on launch."),
        tertiaryLabelColor(palette), 0.85, this));

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFont(scaledFont(font(), 0.85));
    setForeground(m_errorLabel, systemColor(SystemColor::red, palette));
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_saveButton = new QPushButton(isCreateMode() ? QStringLiteral("Create") : QStringLiteral("Save"), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &EnvironmentSheet::save);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);

    if (m_editing) {
        m_nameField->setText(m_editing->name);
        m_defaultDirectory = m_editing->defaultWorkingDirectory;
        if (m_editing->tint)
            m_tint = environmentTintFromRawValue(*m_editing->tint);
        m_bypassCheckBox->setChecked(m_editing->bypassPermissions);
        m_allowedTools = QSet<QString>(m_editing->allowedTools.cbegin(), m_editing->allowedTools.cend());
        // The tool list starts expanded only when the environment already has rules.
        m_toolListToggle->setChecked(!m_editing->allowedTools.isEmpty());
        for (const PermissionTool tool : allPermissionTools()) {
            // Boxes are found by the object name given in the loop above, so both places must
            // build the name the same way.
            if (auto* check = m_toolList->findChild<QCheckBox*>(QStringLiteral("tool-") + rawValue(tool)))
                check->setChecked(m_allowedTools.contains(allowRule(tool)));
        }
        // Rules the form has no checkbox for stay as they were.
        m_allowedTools = QSet<QString>(m_editing->allowedTools.cbegin(), m_editing->allowedTools.cend());
    }

    // Connected only after the fields are filled, so loading does not run updateState once per
    // field; the single call below covers it.
    connect(m_nameField, &QLineEdit::textChanged, this, &EnvironmentSheet::updateState);
    connect(m_bypassCheckBox, &QCheckBox::toggled, this, &EnvironmentSheet::updateState);
    connect(m_toolListToggle, &QToolButton::toggled, this, &EnvironmentSheet::updateState);
    updateState();
    m_nameField->setFocus();
}

void EnvironmentSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The first fit happens on show, because updateState refits only while the sheet is visible.
    fitHeight();
}

void EnvironmentSheet::fitHeight()
{
    // activate() applies pending layout changes, such as widgets just shown or hidden, before the
    // height is measured.
    layout()->activate();
    // Word-wrapped labels give the layout height-for-width, so the height is computed for the
    // fixed width; without it the size hint is used. A fixed height makes the sheet grow and
    // shrink as the tool list or the error text appears.
    setFixedHeight(
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : layout()->sizeHint().height());
}

void EnvironmentSheet::setDefaultDirectory(const std::optional<QString>& folder)
{
    m_defaultDirectory = folder;
    updateState();
}

void EnvironmentSheet::setTint(const std::optional<EnvironmentTint>& tint)
{
    m_tint = tint;
    updateState();
}

void EnvironmentSheet::setErrorText(const std::optional<QString>& text)
{
    m_errorText = text;
    updateState();
}

void EnvironmentSheet::chooseDefaultFolder()
{
    // The dialog opens at the current default folder when there is one; cancelling leaves the
    // folder unchanged.
    if (const auto folder = chooseFolder(this, QStringLiteral("Set Default"), m_defaultDirectory))
        setDefaultDirectory(*folder);
}

void EnvironmentSheet::updateState()
{
    // HOME is taken from AppState's process environment, so the shortened folder text follows that
    // environment.
    const QString home = m_appState.processEnvironment().value(QStringLiteral("HOME"));
    m_folderLabel->setText(m_defaultDirectory ? abbreviatingHome(*m_defaultDirectory, home) : QStringLiteral("None"));
    m_clearFolderButton->setVisible(m_defaultDirectory.has_value());
    for (int i = 0; i < m_tintButtons.size(); ++i)
        m_tintButtons[i]->setChecked(m_tint && *m_tint == allEnvironmentTints()[std::size_t(i)]);

    m_toolListToggle->setIcon(
        symbolIcon(m_toolListToggle->isChecked() ? u"chevron.down" : u"chevron.right", secondaryLabelColor(palette())));
    // The chevron icon and the list's visibility both follow the toggle's checked state.
    m_toolList->setVisible(m_toolListToggle->isChecked());
    const bool bypass = m_bypassCheckBox->isChecked();
    // Bypass disables the tool list and dims it to 45% opacity, but keeps the selected rules,
    // which save still writes.
    m_toolList->setEnabled(!bypass);
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(m_toolList->graphicsEffect());
    // The effect is created on the first call and reused afterwards; setGraphicsEffect gives the
    // widget ownership of it.
    if (!opacity) {
        opacity = new QGraphicsOpacityEffect(m_toolList);
        m_toolList->setGraphicsEffect(opacity);
    }
    opacity->setOpacity(bypass ? 0.45 : 1.0);

    m_errorLabel->setText(m_errorText.value_or(QString()));
    m_errorLabel->setVisible(m_errorText.has_value());
    // A name made only of spaces counts as empty, matching the trim in save.
    m_saveButton->setEnabled(!m_nameField->text().trimmed().isEmpty());
    if (isVisible())
        fitHeight();
}

void EnvironmentSheet::save()
{
    const QString name = m_nameField->text().trimmed();
    // Checked again, since save can be reached without the button's enabled state being consulted
    // and needs a non-empty trimmed name.
    if (name.isEmpty())
        return;
    QStringList tools(m_allowedTools.cbegin(), m_allowedTools.cend());
    // A QSet has no order, so the rules are sorted: a set holding "B" and "A" is saved as ["A",
    // "B"].
    std::sort(tools.begin(), tools.end());
    EnvironmentDraft draft { name, m_defaultDirectory,
        m_tint ? std::optional<QString>(rawValue(*m_tint)) : std::nullopt, m_bypassCheckBox->isChecked(), tools };
    if (isCreateMode()) {
        auto created = m_appState.createEnvironment(draft);
        // On failure the message is shown under the form and the sheet stays open for another try.
        if (!created) {
            setErrorText(created.error().description());
            return;
        }
    } else {
        (void)m_appState.updateEnvironment(m_editing->key, draft);
    }
    // With WA_DeleteOnClose, accepting closes the sheet and it then deletes itself.
    accept();
}
