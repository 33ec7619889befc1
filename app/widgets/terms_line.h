#pragma once
// "☑ Agree 《Terms of Service》 and 《Privacy Policy》": the check box under a form that needs
// the user's consent, with the two pages as links. The box starts ticked; each link opens
// its page through the URL launcher ("无法打开链接" when that fails).

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

class TermsLine final : public QWidget {
    Q_OBJECT
public:
    explicit TermsLine(QWidget* parent = nullptr);

    bool isChecked() const;
    void setChecked(bool checked);
    QCheckBox* checkBox() const { return m_box; }
    QPushButton* termsLink() const { return m_terms; }
    QPushButton* privacyLink() const { return m_privacy; }

    // The built-in host of both pages with their paths.
    static QString termsUrl();
    static QString privacyUrl();

Q_SIGNALS:
    void toggled(bool checked);

private:
    void retranslate();

    QCheckBox* m_box = nullptr;
    QPushButton* m_terms = nullptr;
    QLabel* m_and = nullptr;
    QPushButton* m_privacy = nullptr;
};
