/*
 * Builds the Terminal pane. Its four controls write through changeTerminalPreference, and refresh
 * re-reads them from the settings store after every AppState change. Writes happen only on user
 * input: the pickers and combo box act only on their activated signals, and refresh blocks the
 * slider's signals, so refreshing never writes a value back. The slider keeps
 * m_appliedSliderValue, the last size it sent, so any jump is replayed one point at a time. Picker
 * indices are positions in allTerminalAppearances and allTerminalCursorStyles.
 */
#include "ui/settings/TerminalSettings.h"

#include "core/AppState.h"
#include "settings/SettingsStore.h"
#include "ui/settings/PreferenceSequences.h"
#include "ui/settings/SegmentedControl.h"
#include "ui/settings/SettingsGroup.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

template <typename Enum, std::size_t N> int indexOf(const std::array<Enum, N>& cases, Enum value)
{
    const auto found = std::find(cases.begin(), cases.end(), value);
    // Gives -1 when the stored value is not among the cases, which the segmented control shows as
    // no selection.
    return found == cases.end() ? -1 : int(found - cases.begin());
}

// The raw value with its first letter capitalised: "block" gives "Block".
QString capitalised(const QString& raw)
{
    return raw.isEmpty() ? raw : raw.at(0).toUpper() + raw.mid(1);
}

} // namespace

const std::array<TerminalSettings::FontChoice, 5>& TerminalSettings::fontChoices()
{
    // Each fontName becomes the combo item's data, which is the value stored and the value refresh
    // looks up with findData.
    static const std::array<FontChoice, 5> choices { {
        { "System Mono", "" },
        { "SF Mono", "SFMono-Regular" },
        { "Menlo", "Menlo-Regular" },
        { "Monaco", "Monaco" },
        { "JetBrains Mono", "JetBrainsMono-Regular" },
    } };
    return choices;
}

QString TerminalSettings::sizeLabelText(double points)
{
    // Truncates rather than rounds: a stored 13.7 shows "13 pt", while refresh puts the slider at
    // 14.
    return QString::number(static_cast<long long>(std::trunc(points))) + QStringLiteral(" pt");
}

TerminalSettings::TerminalSettings(AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    // These labels are matched by position against allTerminalAppearances(), so their order must
    // follow it.
    m_appearance
        = new SegmentedControl({ QStringLiteral("Dark"), QStringLiteral("Light"), QStringLiteral("Follow App") });
    m_appearance->setObjectName(QStringLiteral("terminalAppearancePicker"));

    m_font = new QComboBox;
    m_font->setObjectName(QStringLiteral("terminalFontPicker"));
    for (const FontChoice& choice : fontChoices())
        m_font->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.fontName));
    m_font->setMinimumWidth(180);

    m_size = new QSlider(Qt::Horizontal);
    m_size->setObjectName(QStringLiteral("terminalFontSizeSlider"));
    m_size->setRange(minimumFontSize, maximumFontSize);
    m_size->setSingleStep(1);
    // A page step of 1 makes Page Up and Page Down move one point per press.
    m_size->setPageStep(1);
    m_size->setTickPosition(QSlider::NoTicks);
    m_size->setFixedWidth(200);
    m_sizeLabel = new QLabel;
    m_sizeLabel->setObjectName(QStringLiteral("terminalFontSizeLabel"));
    m_sizeLabel->setFont(captionFont(m_sizeLabel->font()));
    m_sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for "20 pt" at any font, so the slider does not shift while it moves.
    m_sizeLabel->setFixedWidth(
        std::max(38, QFontMetrics(m_sizeLabel->font()).horizontalAdvance(QStringLiteral("00 pt")) + 4));
    auto* sizeBox = new QWidget;
    auto* sizeLayout = new QHBoxLayout(sizeBox);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->setSpacing(8);
    sizeLayout->addWidget(m_size);
    sizeLayout->addWidget(m_sizeLabel);

    QStringList cursorLabels;
    for (const TerminalCursorStyle style : allTerminalCursorStyles())
        cursorLabels.append(capitalised(rawValue(style)));
    m_cursor = new SegmentedControl(cursorLabels);
    m_cursor->setObjectName(QStringLiteral("terminalCursorPicker"));

    auto* group = new SettingsGroup;
    group->addRow(new SettingsRow(QStringLiteral("Appearance"), m_appearance,
        QStringLiteral("Also sets claude's own TUI theme to match — applies to sessions spawned afterwards.")));
    group->addRow(new SettingsRow(QStringLiteral("Font"), m_font));
    group->addRow(new SettingsRow(QStringLiteral("Size"), sizeBox));
    group->addRow(new SettingsRow(QStringLiteral("Cursor"), m_cursor));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(group);
    layout->addStretch(1);

    connect(m_appearance, &SegmentedControl::activated, this, [this](int index) {
        // The index comes from a user choice among the labels, so .at stays in range.
        const TerminalAppearance value = allTerminalAppearances().at(std::size_t(index));
        changeTerminalPreference(m_appState, [value](SettingsStore& store) { store.setTerminalAppearance(value); });
    });
    connect(m_font, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const QString name = m_font->itemData(index).toString();
        changeTerminalPreference(m_appState, [&name](SettingsStore& store) { store.setTerminalFontName(name); });
    });
    // valueChanged fires throughout a drag, not only on release, so the terminals restyle while
    // the slider moves.
    connect(m_size, &QSlider::valueChanged, this, &TerminalSettings::sliderMoved);
    connect(m_cursor, &SegmentedControl::activated, this, [this](int index) {
        const TerminalCursorStyle value = allTerminalCursorStyles().at(std::size_t(index));
        changeTerminalPreference(m_appState, [value](SettingsStore& store) { store.setTerminalCursorStyle(value); });
    });
    // Any AppState change, including one made by this pane, re-reads every control.
    connect(&m_appState, &AppState::changed, this, &TerminalSettings::refresh);
    refresh();
}

// A jump of several points (a click on the groove, Page keys, a fast drag) still hands every
// size in between to the terminals, one step at a time.
void TerminalSettings::sliderMoved(int value)
{
    // Example: with 12 applied and the slider moved to 15, this sends 13, 14 and 15 in turn; going
    // back from 15 to 12 sends 14, 13 and 12. An unchanged value sends nothing.
    const int step = value > m_appliedSliderValue ? 1 : -1;
    while (m_appliedSliderValue != value) {
        m_appliedSliderValue += step;
        const double points = m_appliedSliderValue;
        changeTerminalPreference(m_appState, [points](SettingsStore& store) { store.setTerminalFontSize(points); });
    }
}

void TerminalSettings::refresh()
{
    const SettingsStore& settings = m_appState.settings();
    // setCurrentIndex on the pickers emits no activated signal, so this never writes back to the
    // store.
    m_appearance->setCurrentIndex(indexOf(allTerminalAppearances(), settings.terminalAppearance()));
    m_cursor->setCurrentIndex(indexOf(allTerminalCursorStyles(), settings.terminalCursorStyle()));
    // A stored name that is not in the list makes findData return -1, which leaves the combo with
    // no current item.
    m_font->setCurrentIndex(m_font->findData(settings.terminalFontName()));

    const double points = settings.terminalFontSize();
    // Stored sizes outside 10 to 20 are clamped for the slider only: a stored 24 puts the slider
    // at 20, but the label reads "24 pt".
    const int shown = std::clamp(int(std::lround(points)), minimumFontSize, maximumFontSize);
    {
        // Signals are blocked so that refreshing does not run sliderMoved and send the rounded
        // size back to the store.
        const QSignalBlocker blocker(m_size);
        m_size->setValue(shown);
    }
    // Reset after the blocked set so the next user move steps from the value the slider shows.
    m_appliedSliderValue = shown;
    m_sizeLabel->setText(sizeLabelText(points));
}
