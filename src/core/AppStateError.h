#pragma once

#include <QString>

// Failures of AppState operations, with the text the user sees.
class AppStateError {
public:
    enum class Kind {
        homeDirectoryRefused,
    };

    static AppStateError homeDirectoryRefused() { return AppStateError(Kind::homeDirectoryRefused); }

    explicit AppStateError(Kind kind)
        : m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    QString description() const;

    friend bool operator==(const AppStateError&, const AppStateError&) = default;

private:
    Kind m_kind;
};
