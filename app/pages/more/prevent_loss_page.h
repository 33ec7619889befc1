#pragma once
// "/preventLoss" ("Stay Connected"): the app logo, the QR code of the service's address with
// "立即保存" to keep it among the user's pictures, and the service's social accounts.

#include <QWidget>

class QPushButton;
class QToolButton;

class PreventLossPage final : public QWidget {
    Q_OBJECT
public:
    // galleryFolder: where "立即保存" writes; the user's pictures folder when empty.
    explicit PreventLossPage(QString galleryFolder = {}, QWidget* parent = nullptr);

    QPushButton* saveButton() const { return m_save; }
    QToolButton* telegramButton() const { return m_telegram; }
    QToolButton* xButton() const { return m_x; }

    // Writes the QR picture into the pictures folder as "Velunar" with its type's extension
    // and answers the file written; an existing different file of that name is kept and
    // the copy gets a numbered name. None when the picture or the folder fails.
    static std::optional<QString> saveQrCode(const QString& folder);
    // The user's pictures folder.
    static QString defaultGalleryFolder();
    QString galleryFolder() const { return m_gallery.isEmpty() ? defaultGalleryFolder() : m_gallery; }

private:
    QString m_gallery;
    QPushButton* m_save = nullptr;
    QToolButton* m_telegram = nullptr;
    QToolButton* m_x = nullptr;
};
