/*
 * Shows one tool call in full, using a ToolCallRecord taken by value at construction, so later
 * changes to the live call do not reach the dialog. The header holds the name, a status badge, the
 * duration once the call has ended, and a Done button. An optional selectable tool-use id follows.
 * Below sit two equally stretched blocks, Input and Response, each with a heading, an optional
 * truncation note, a Copy button and read-only monospace text. inputText and responseText choose
 * the full payload and fall back to the preview. applyColors runs again on every palette change.
 */
#include "ui/inspector/ToolCallDetailDialog.h"

#include "ui/display/DisplayFormat.h"
#include "ui/display/Symbols.h"
#include "ui/inspector/InspectorWidgets.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The text background in a rounded rectangle, holding a payload.
class PayloadPanel : public QWidget {
public:
    explicit PayloadPanel(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    // The rectangle is inset by half a pixel so the 1-pixel border lands on whole pixels. The
    // border is slightly stronger on a dark palette (alpha 0.14 against 0.10).
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, palette().color(QPalette::Base));
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(isDarkPalette(palette()) ? 0.14 : 0.10);
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
    }
};

// Uses the same mapping as the list's status tones; failed and any other value give red.
SystemColor statusSystemColor(ToolCallRecord::Status status)
{
    switch (status) {
    case ToolCallRecord::Status::running:
        return SystemColor::orange;
    case ToolCallRecord::Status::succeeded:
        return SystemColor::green;
    case ToolCallRecord::Status::failed:
        break;
    }
    return SystemColor::red;
}

} // namespace

// Pretty-prints the full input when it was kept, otherwise shows the preview.
QString ToolCallDetailDialog::inputText(const ToolCallRecord& call)
{
    return call.input ? call.input->prettyText() : call.inputPreview;
}

// Picks the first available of: the full response, the result preview, a running notice, and a
// placeholder. For example, a failed call with neither payload nor preview shows "No response
// payload."
QString ToolCallDetailDialog::responseText(const ToolCallRecord& call)
{
    if (call.response)
        return call.response->prettyText();
    if (call.resultPreview)
        return *call.resultPreview;
    if (call.status == ToolCallRecord::Status::running)
        return QStringLiteral("Still running\u2026");
    return QStringLiteral("No response payload.");
}

ToolCallDetailDialog::ToolCallDetailDialog(ToolCallRecord call, QWidget* parent)
    : QDialog(parent)
    , m_call(std::move(call))
{
    setObjectName(QStringLiteral("toolCallDetail"));
    setWindowTitle(m_call.name);
    setMinimumSize(560, 480);
    resize(640, 600);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* name = new ClampedLabel(m_call.name, TextSize::title, Tone::primary, 1, this);
    name->setObjectName(QStringLiteral("toolCallName"));
    name->setFont(inspectorFont(TextSize::title, QFont::DemiBold));
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    header->addWidget(name, 0, Qt::AlignVCenter);

    auto* badge = new StatusBadge(this);
    badge->setObjectName(QStringLiteral("toolCallStatus"));
    badge->setState(rawValue(m_call.status), QColor(), systemColor(statusSystemColor(m_call.status), palette()), 0.5);
    header->addWidget(badge, 0, Qt::AlignVCenter);

    if (m_call.endedAt) {
        auto* duration = new ClampedLabel(formatDuration(double(m_call.startedAt.msecsTo(*m_call.endedAt)) / 1000.0),
            TextSize::caption, Tone::secondary, 1, this);
        duration->setObjectName(QStringLiteral("toolCallDuration"));
        duration->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Pinned to its natural width so a long name, whose label has the Preferred policy, gives
        // up space instead of the duration.
        duration->setFixedWidth(duration->sizeHint().width());
        header->addWidget(duration, 0, Qt::AlignVCenter);
    }
    header->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    // Done is the default button and receives focus at the end of the constructor, so Return
    // closes the dialog.
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // The id row exists only when the call has a tool-use id. Otherwise m_toolUseId stays null,
    // which applyColors checks.
    if (m_call.toolUseId) {
        m_toolUseId = new QLabel(*m_call.toolUseId, this);
        m_toolUseId->setObjectName(QStringLiteral("toolUseId"));
        m_toolUseId->setFont(inspectorMonoFont(TextSize::caption));
        m_toolUseId->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_toolUseId->setFocusPolicy(Qt::NoFocus);
        column->addWidget(m_toolUseId);
    }

    // Both blocks have stretch 1, so Input and Response split the spare height evenly.
    column->addWidget(
        makeBlock(QStringLiteral("Input"), m_call.inputTruncated, inputText(m_call), QStringLiteral("input")), 1);
    column->addWidget(makeBlock(QStringLiteral("Response"), m_call.responseTruncated, responseText(m_call),
                          QStringLiteral("response")),
        1);
    applyColors();
    done->setFocus();
}

QWidget* ToolCallDetailDialog::makeBlock(
    const QString& title, bool truncated, const QString& payload, const QString& key)
{
    auto* block = new QWidget(this);
    block->setObjectName(key + QStringLiteral("Block"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* label = new ClampedLabel(title, TextSize::caption, Tone::secondary, 1, block);
    label->setFont(inspectorFont(TextSize::caption, QFont::DemiBold));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    label->setFixedWidth(label->sizeHint().width());
    heading->addWidget(label, 0, Qt::AlignVCenter);
    if (truncated) {
        auto* note = new ClampedLabel(
            QStringLiteral("payload exceeded 256 KB \u2014 preview only"), TextSize::small, Tone::orange, 1, block);
        note->setObjectName(key + QStringLiteral("Note"));
        heading->addWidget(note, 0, Qt::AlignVCenter);
    }
    heading->addStretch(1);
    auto* copy = new SymbolButton(QStringLiteral("doc.on.doc"), Tone::secondary, block);
    copy->setObjectName(key + QStringLiteral("Copy"));
    copy->setText(QStringLiteral("Copy"));
    copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    copy->setFont(inspectorFont(TextSize::caption));
    const int iconSize = QFontMetrics(copy->font()).height() - 2;
    copy->setIconSize(QSize(iconSize, iconSize));
    // The lambda captures the payload string as it was shown, so Copy puts exactly that text on
    // the clipboard.
    connect(copy, &QToolButton::clicked, this, [payload] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(payload);
    });
    heading->addWidget(copy, 0, Qt::AlignVCenter);
    layout->addLayout(heading);

    auto* panel = new PayloadPanel(block);
    panel->setMinimumHeight(120);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(8, 8, 2, 2);
    auto* text = new QPlainTextEdit(panel);
    text->setObjectName(key + QStringLiteral("Text"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    text->setFont(inspectorMonoFont(TextSize::caption));
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines wrap at the widget width. A token longer than a line breaks anywhere instead of
    // scrolling sideways.
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->document()->setDocumentMargin(0);
    text->setPlainText(payload);
    panelLayout->addWidget(text);
    layout->addWidget(panel, 1);
    return block;
}

// The base handler runs first. The id's colour is derived from the dialog palette and fixed onto
// the child, so it must be recomputed when that palette changes.
void ToolCallDetailDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// Copies the dialog palette and replaces only WindowText with the tertiary label colour for the
// id.
void ToolCallDetailDialog::applyColors()
{
    if (!m_toolUseId)
        return;
    QPalette idPalette = palette();
    idPalette.setColor(QPalette::WindowText, tertiaryLabelColor(palette()));
    m_toolUseId->setPalette(idPalette);
}
