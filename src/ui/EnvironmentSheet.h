#pragma once

#include "environments/ClaudeEnvironment.h"
#include "settings/EnvironmentTint.h"

#include <QDialog>
#include <QSet>

#include <functional>
#include <optional>

class AppState;
class ElidedLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TintButton;

// The form that creates an environment or edits one: name, default folder, tint, bypass and
// pre-approved tools. In edit mode it works on the record captured when it opened; nothing is
// saved before "Create" or "Save". Window-modal over the main window; deletes itself when
// closed. GUI thread only.
class EnvironmentSheet : public QDialog {
    Q_OBJECT

public:
    // Asks for a folder: the dialog's parent, its confirm-button text and the folder to open
    // in; none when cancelled. Tests replace the file dialog through this.
    using FolderChooser = std::function<std::optional<QString>(
        QWidget* parent, const QString& acceptLabel, const std::optional<QString>& startFolder)>;
    static void setFolderChooser(FolderChooser chooser);
    static std::optional<QString> chooseFolder(
        QWidget* parent, const QString& acceptLabel, const std::optional<QString>& startFolder);

    EnvironmentSheet(AppState& appState, std::optional<ClaudeEnvironment> editing, QWidget* parent = nullptr);

    bool isCreateMode() const { return !m_editing.has_value(); }
    const std::optional<QString>& defaultDirectory() const { return m_defaultDirectory; }
    const std::optional<EnvironmentTint>& tint() const { return m_tint; }
    const QSet<QString>& allowedTools() const { return m_allowedTools; }
    const std::optional<QString>& errorText() const { return m_errorText; }

    void setDefaultDirectory(const std::optional<QString>& folder);
    void setTint(const std::optional<EnvironmentTint>& tint);
    // Create or Save; does nothing while the name is blank.
    void save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitHeight();
    void chooseDefaultFolder();
    void updateState();
    void setErrorText(const std::optional<QString>& text);

    AppState& m_appState;
    std::optional<ClaudeEnvironment> m_editing;
    std::optional<QString> m_defaultDirectory;
    std::optional<EnvironmentTint> m_tint;
    QSet<QString> m_allowedTools;
    std::optional<QString> m_errorText;

    QLineEdit* m_nameField = nullptr;
    ElidedLabel* m_folderLabel = nullptr;
    QToolButton* m_clearFolderButton = nullptr;
    QList<TintButton*> m_tintButtons;
    QCheckBox* m_bypassCheckBox = nullptr;
    QToolButton* m_toolListToggle = nullptr;
    QWidget* m_toolList = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_saveButton = nullptr;
};
