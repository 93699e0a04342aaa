/*
 * Gives the sentence the user sees for each AppStateError kind; a kind without a case gives an
 * empty string.
 */
#include "AppStateError.h"

QString AppStateError::description() const
{
    switch (m_kind) {
    case Kind::homeDirectoryRefused:
        return QStringLiteral(
            "Sessions can't start in your home folder: claude would pick up ~/.claude/settings.json as project "
            "settings and pierce the environment's isolation. Pick a project folder.");
    }
    return {};
}
