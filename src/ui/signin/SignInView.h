#pragma once

#include <QWidget>

class AccountStore;
class QLabel;
class QPushButton;

// The screen that fills the main window while nobody is signed in: the product, two ways in
// through the browser ("Sign In", "Create account") and the text of the last failed attempt.
// While a sign-in waits for the browser both buttons are disabled and a "Cancel" link ends the
// wait, since a browser tab cannot report that it was closed. The main window swaps it for
// its normal content when the account store reports a sign-in. GUI thread only.
class SignInView : public QWidget {
    Q_OBJECT

public:
    explicit SignInView(AccountStore& account, QWidget* parent = nullptr);

    bool signingIn() const { return m_signingIn; }

    void startSignIn(bool signUp);

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintSymbol();
    void setSigningIn(bool signingIn);
    void refresh();

    AccountStore& m_account;
    bool m_signingIn = false;
    QLabel* m_symbol = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_createAccount = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_error = nullptr;
};
