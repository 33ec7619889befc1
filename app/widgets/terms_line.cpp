/*
 * Lays out a consent row of check box, link, joining word and link, and passes changes of the box
 * on as toggled. The texts come from retranslate(), which AppLocale::bind runs once during
 * construction and again on each language change. A click on either link opens its page in the
 * in-app web view and leaves the box as it was.
 */
#include "app/widgets/terms_line.h"

#include "app_assets/app_locale.h"
#include "app_assets/s.h"
#include "common_utils/utils/url_util.h"
#include "velunar_build_settings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

QPushButton* linkButton(QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    // In a dialog, an auto-default button with the focus would take Enter and open its page
    // instead of leaving the key to the dialog's default button.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setStyleSheet(
        QStringLiteral("QPushButton{color:#2f6bff;border:none;background:transparent;padding:0;font-size:13px;}"
                       "QPushButton:focus{text-decoration:underline;}"));
    return b;
}

}  // namespace

TermsLine::TermsLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("termsLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_box = new QCheckBox(this);
    m_box->setObjectName(QStringLiteral("termsCheck"));
    // Set before toggled is connected, so the starting tick is not announced; a form has to read
    // isChecked() for its first state.
    m_box->setChecked(true);
    m_box->setStyleSheet(QStringLiteral("QCheckBox{font-size:13px;color:#5b6270;}"));
    m_terms = linkButton(this);
    m_terms->setObjectName(QStringLiteral("termsLink"));
    m_and = new QLabel(this);
    m_and->setStyleSheet(QStringLiteral("QLabel{font-size:13px;color:#5b6270;}"));
    m_privacy = linkButton(this);
    m_privacy->setObjectName(QStringLiteral("privacyLink"));
    row->addWidget(m_box);
    row->addWidget(m_terms);
    row->addWidget(m_and);
    row->addWidget(m_privacy);
    row->addStretch(1);
    connect(m_box, &QCheckBox::toggled, this, &TermsLine::toggled);
    connect(m_terms, &QPushButton::clicked, this, [] { UrlUtil::openUrl(termsUrl(), LaunchMode::inAppWebView); });
    connect(m_privacy, &QPushButton::clicked, this, [] { UrlUtil::openUrl(privacyUrl(), LaunchMode::inAppWebView); });
    // Comes last because bind() calls retranslate() at once, and that writes to all four child
    // widgets.
    AppLocale::bind(this, [this] { retranslate(); });
}

void TermsLine::retranslate() {
    const S s = S::current();
    m_box->setText(s.agree_terms());
    m_box->setAccessibleName(s.agree_terms());
    // The row has no spacing, so the outer spaces make the gaps between the parts. They are
    // trimmed from the accessible name: " 《Terms》 " is announced as "《Terms》".
    const QString terms = QStringLiteral(" 《") + s.user_agreement() + QStringLiteral("》 ");
    const QString privacy = QStringLiteral(" 《") + s.privacy_policy() + QStringLiteral("》 ");
    m_terms->setText(terms);
    m_terms->setAccessibleName(terms.trimmed());
    m_and->setText(s.and_());
    m_privacy->setText(privacy);
    m_privacy->setAccessibleName(privacy.trimmed());
}

bool TermsLine::isChecked() const {
    return m_box->isChecked();
}

void TermsLine::setChecked(bool checked) {
    // A real change made here also emits toggled, just as a click does; setting the present state
    // emits nothing.
    m_box->setChecked(checked);
}

QString TermsLine::termsUrl() {
    return QString::fromUtf8(velunar::settings::kTermsHost) + QStringLiteral("/apple/terms.html");
}

QString TermsLine::privacyUrl() {
    return QString::fromUtf8(velunar::settings::kTermsHost) + QStringLiteral("/apple/privacy.html");
}
