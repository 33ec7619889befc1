#pragma once
// The shell's "Referrals" tab: the signed-out form (programme and "Sign In") or the
// signed-in one (inviter, counts, code and link, rate, history); and the link dialog.

#include "app/pages/recommend/recommend_controller.h"
#include "tressel_utils/widgets/base_page_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class CopyRow;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class StatTile;

// "Link Inviter": close icon (no answer), the code field and "Confirm Link" (answers the
// typed text, empty when nothing was typed).
class LinkInviterDialog final : public QWidget {
    Q_OBJECT
public:
    explicit LinkInviterDialog(QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* closeButton() const { return m_close; }

    static QCoro::Task<std::optional<QString>> ask();

Q_SIGNALS:
    void answered(std::optional<QString> code);

private:
    QLineEdit* m_field;
    QPushButton* m_confirm;
    QPushButton* m_close;
};

class RecommendView final : public QWidget {
    Q_OBJECT
public:
    explicit RecommendView(RecommendController* controller, QWidget* parent = nullptr);

    bool showsSignedInForm() const { return m_signedIn; }
    QPushButton* loginButton() const;
    QPushButton* bindButton() const;
    StatTile* countTile() const;
    StatTile* earnedTile() const;
    CopyRow* codeRow() const;
    CopyRow* linkRow() const;
    QWidget* inviterValue() const;
    // One card per rewarded invitation.
    QList<QWidget*> recordCards() const;

    void rebuild();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildSignedOut(QVBoxLayout* column);
    void buildSignedIn(QVBoxLayout* column);
    QCoro::Task<void> linkInviter();

    QPointer<RecommendController> m_controller;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_form = nullptr;
    bool m_signedIn = false;
};

// The tab page: its controller lives as long as the shell.
class RecommendDesktopPage final : public BasePageState<RecommendController> {
    Q_OBJECT
public:
    explicit RecommendDesktopPage(std::optional<int> pageIndex, QWidget* parent = nullptr);
    std::optional<int> pageIndex() const override { return m_pageIndex; }

protected:
    RecommendController* createController() override { return new RecommendController; }
    QWidget* providerStateBuild(RecommendController* controller) override { return new RecommendView(controller); }

private:
    std::optional<int> m_pageIndex;
};

namespace RecommendPages {
// Hands the shell its "Referrals" tab.
void registerTab();
}  // namespace RecommendPages
