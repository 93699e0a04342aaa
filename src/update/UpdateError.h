#pragma once

#include <QString>

// Why an update check gave no answer; `description()` is the text the update dialog shows.
class UpdateError {
public:
    explicit UpdateError(QString description)
        : m_description(std::move(description))
    {
    }
    const QString& description() const { return m_description; }

    friend bool operator==(const UpdateError&, const UpdateError&) = default;

private:
    QString m_description;
};
