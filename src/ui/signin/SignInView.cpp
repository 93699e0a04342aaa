/*
 * Builds the sign-in screen: a symbol, a title, a subtitle, a prominent Sign In button, two
 * link-style buttons and an error label, stacked and centred. The buttons start a browser sign-in
 * through the account store or cancel it. m_signingIn blocks a second start, and refresh rebuilds
 * every label text, enabled state and visibility from that flag and the store's last error.
 * refresh runs on each store change and whenever the flag flips; the flag is cleared when the task
 * returned by signIn completes.
 */
#include "ui/signin/SignInView.h"

#include "account/AccountStore.h"
#include "ui/display/Symbols.h"
#include "ui/settings/SettingsGroup.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The bordered-prominent button: an accent-coloured rounded plate with white headline text.
class ProminentButton : public QPushButton {
public:
    explicit ProminentButton(QWidget* parent = nullptr)
        : QPushButton(parent)
    {
        QFont headline = font();
        headline.setWeight(QFont::DemiBold);
        headline.setPointSizeF(headline.pointSizeF() * 1.1);
        setFont(headline);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        // The text width plus 26 pixels on each side, and the line height plus 8 above and below;
        // e.g. 80 pixels of text on a 16-pixel line gives 132×32.
        return { metrics.horizontalAdvance(text()) + 2 * 26, metrics.height() + 2 * 8 };
    }
    // Equal to sizeHint, so a layout never squeezes the plate smaller than its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        // Records whether focus arrived by keyboard, so the focus ring is drawn only then and not
        // after a click.
        m_keyboardFocus = isKeyboardFocus(event->reason());
        QPushButton::focusInEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor plate = palette().color(QPalette::Active, QPalette::Highlight);
        // The checks run in this order, so a disabled button stays faded even while pressed or
        // hovered; pressing darkens the plate by 15% and hovering lightens it by 8%.
        if (!isEnabled())
            plate.setAlphaF(0.45);
        else if (isDown())
            plate = plate.darker(115);
        else if (underMouse())
            plate = plate.lighter(108);
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate);
        // The half-pixel inset keeps the antialiased edge inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        QColor text = palette().color(QPalette::Active, QPalette::HighlightedText);
        if (!isEnabled())
            text.setAlphaF(0.8);
        painter.setPen(text);
        painter.drawText(rect(), Qt::AlignCenter, this->text());
        if (hasFocus() && m_keyboardFocus) {
            painter.setPen(QPen(plate.lighter(140), 2.0));
            painter.setBrush(Qt::NoBrush);
            // The 2-pixel ring is inset by 1 so that its whole stroke lies inside the widget.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
        }
    }

private:
    bool m_keyboardFocus = false;
};

// A button that looks like a link: link-coloured text, underlined under the pointer.
class LinkButton : public QPushButton {
public:
    explicit LinkButton(const QString& text, QWidget* parent = nullptr)
        : QPushButton(text, parent)
    {
        setCursor(Qt::PointingHandCursor);
        // A flat button drops the push-button frame; paintEvent draws only the text.
        setFlat(true);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        return { metrics.horizontalAdvance(text()) + 8, metrics.height() + 4 };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QFont linkFont = font();
        // Underlined only while enabled and under the pointer; enterEvent and leaveEvent repaint,
        // so the underline appears and disappears at once.
        linkFont.setUnderline(isEnabled() && underMouse());
        painter.setFont(linkFont);
        painter.setPen(isEnabled() ? palette().color(QPalette::Link) : palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus() && m_keyboardFocus)
            paintFocusRing(painter, rect(), palette().color(QPalette::Highlight), 1.0);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        m_keyboardFocus = isKeyboardFocus(event->reason());
        QPushButton::focusInEvent(event);
    }

    void enterEvent(QEvent* event) override
    {
        QPushButton::enterEvent(event);
        update();
    }

    void leaveEvent(QEvent* event) override
    {
        QPushButton::leaveEvent(event);
        update();
    }

private:
    bool m_keyboardFocus = false;
};

} // namespace

SignInView::SignInView(AccountStore& account, QWidget* parent)
    : QWidget(parent)
    , m_account(account)
{
    setObjectName(QStringLiteral("signInView"));
    // Fills the view with the window colour, so nothing behind it shows through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    m_symbol = new QLabel;
    m_symbol->setObjectName(QStringLiteral("signInSymbol"));
    m_symbol->setAlignment(Qt::AlignCenter);
    // Paints the symbol once here; changeEvent paints it again whenever the palette changes.
    paintSymbol();

    auto* product = new QLabel(QStringLiteral("Corvane"));
    product->setObjectName(QStringLiteral("signInTitle"));
    QFont titleFont = product->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.6);
    titleFont.setWeight(QFont::DemiBold);
    product->setFont(titleFont);
    product->setAlignment(Qt::AlignCenter);

    auto* subtitle
        = new QLabel(QStringLiteral("Manage Claude Code sessions across accounts.\nSign in to get started."));
    subtitle->setObjectName(QStringLiteral("signInSubtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    subtitle->setTextFormat(Qt::PlainText);

    m_signIn = new ProminentButton;
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_createAccount = new LinkButton(QStringLiteral("Create account"));
    m_createAccount->setObjectName(QStringLiteral("createAccountButton"));
    m_createAccount->setToolTip(QStringLiteral("Opens the same ondrel sign-in page on its account-creation screen"));
    m_cancel = new LinkButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelSignInButton"));

    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("signInError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    // Plain text, so the store's error message is shown literally and never read as rich text.
    m_error->setTextFormat(Qt::PlainText);
    QFont captionFont = m_error->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    m_error->setFont(captionFont);
    QPalette errorPalette = m_error->palette();
    // A fixed red that does not follow the palette.
    errorPalette.setColor(QPalette::WindowText, QColor(0xe0, 0x3e, 0x36));
    m_error->setPalette(errorPalette);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_signIn, 0, Qt::AlignHCenter);
    buttons->addWidget(m_createAccount, 0, Qt::AlignHCenter);
    buttons->addWidget(m_cancel, 0, Qt::AlignHCenter);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(18);
    stack->addWidget(m_symbol, 0, Qt::AlignHCenter);
    stack->addWidget(product, 0, Qt::AlignHCenter);
    stack->addWidget(subtitle, 0, Qt::AlignHCenter);
    stack->addLayout(buttons);
    stack->addWidget(m_error);

    auto* layout = new QVBoxLayout(this);
    // Equal stretches above and below centre the stack vertically.
    layout->addStretch(1);
    layout->addLayout(stack);
    layout->addStretch(1);

    connect(m_signIn, &QPushButton::clicked, this, [this] { startSignIn(false); });
    connect(m_createAccount, &QPushButton::clicked, this, [this] { startSignIn(true); });
    // Cancel goes straight to the store; m_signingIn is cleared only when the pending signIn task
    // completes and the lambda in startSignIn runs.
    connect(m_cancel, &QPushButton::clicked, &m_account, &AccountStore::cancelSignIn);
    connect(&m_account, &AccountStore::changed, this, &SignInView::refresh);
    // Sets the first texts and states, since no changed signal has arrived yet.
    refresh();
}

void SignInView::startSignIn(bool signUp)
{
    // A second click while the browser wait is pending is ignored.
    if (m_signingIn)
        return;
    setSigningIn(true);
    // QCoro::connect calls the lambda when the task returned by signIn completes, with this view
    // as the context object.
    QCoro::connect(m_account.signIn(signUp), this, [this] { setSigningIn(false); });
}

void SignInView::setSigningIn(bool signingIn)
{
    m_signingIn = signingIn;
    refresh();
}

void SignInView::refresh()
{
    m_signIn->setText(m_signingIn ? QStringLiteral("Waiting for browser…") : QStringLiteral("Sign In"));
    // The waiting text is wider than "Sign In", and the button's sizeHint is built from its text,
    // so the layout must fetch the new size.
    m_signIn->updateGeometry();
    m_signIn->setEnabled(!m_signingIn);
    m_createAccount->setEnabled(!m_signingIn);
    // Cancel is shown only while waiting.
    m_cancel->setVisible(m_signingIn);
    const std::optional<QString>& error = m_account.lastError();
    m_error->setText(error.value_or(QString()));
    // The label is shown whenever the store holds an error, even an empty one, and hidden once
    // lastError has no value.
    m_error->setVisible(error.has_value());
}

// The symbol is a picture in the secondary colour, so it is painted again for a new palette.
void SignInView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The null check keeps a palette change that arrives before the constructor has created the
    // label from touching it.
    if (event->type() == QEvent::PaletteChange && m_symbol)
        paintSymbol();
}

void SignInView::paintSymbol()
{
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap
        = symbolIcon(u"terminal.fill", palette().color(QPalette::PlaceholderText)).pixmap(QSize(44, 44) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    m_symbol->setPixmap(pixmap);
}
