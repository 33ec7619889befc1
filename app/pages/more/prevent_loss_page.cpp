/*
 * Builds a scrolling page whose save button copies the bundled QR picture, byte for byte, into a
 * folder, and whose two social buttons open fixed addresses through UrlUtil. The save click passes
 * galleryFolder() to saveQrCode(), and the optional path that comes back picks the success or
 * failure toast. saveQrCode() is static and touches no page state, so it can run without a page.
 */
#include "app/pages/more/prevent_loss_page.h"

#include "app/router/placeholder_page.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "app_assets/s.h"
#include "common_utils/utils/toast_presenter.h"
#include "common_utils/utils/url_util.h"
#include "common_widgets/primary_button.h"
#include "velunar_build_settings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcPreventLoss, "velunar.preventloss")

namespace {
const QString kQrAsset = QStringLiteral("assets/images/icon_qrcode.png");

// The pixmap is requested at the parent's device pixel ratio, read once here, and scaled contents
// make it fill the fixed size whatever its real pixel dimensions.
QLabel* picture(const QString& key, QSize size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFixedSize(size);
    l->setPixmap(AppAssets::pixmap(key, size, parent->devicePixelRatioF()));
    l->setScaledContents(true);
    return l;
}

QToolButton* socialButton(const QString& icon, const QString& caption, const QString& address, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIcon(AppAssets::icon(AppAssets::svg(icon)));
    b->setIconSize(QSize(44, 44));
    b->setText(caption);
    b->setAccessibleName(caption);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumWidth(96);
    b->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; color: #1F1F1F; font-size: 13px; padding: 6px; border-radius: 10px; }"
        "QToolButton:hover, QToolButton:focus { background: #E8EDF3; }"));
    // The address is captured by value because the reference parameter may be gone by the time of
    // a click.
    QObject::connect(b, &QToolButton::clicked, b, [address] { UrlUtil::openUri(QUrl(address)); });
    return b;
}
}  // namespace

QString PreventLossPage::defaultGalleryFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

std::optional<QString> PreventLossPage::saveQrCode(const QString& folder) {
    QFile source(AppAssets::path(kQrAsset));
    if (source.fileName().isEmpty() || !source.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = source.readAll();
    // The format is detected from the content, not from the asset's name, and becomes the
    // extension: PNG data gives "Velunar.png". setData comes before open because QBuffer refuses
    // new data while it is open. Bytes that Qt does not recognise as an image give an empty type
    // and end the save.
    QBuffer probe;
    probe.setData(bytes);
    probe.open(QIODevice::ReadOnly);
    const QByteArray type = QImageReader::imageFormat(&probe);
    // The type is checked before mkpath, so unusable picture data leaves no new folder behind.
    // mkpath also succeeds when the folder is already there.
    if (type.isEmpty() || folder.isEmpty() || !QDir().mkpath(folder)) return std::nullopt;
    const QString ext = QLatin1Char('.') + QString::fromLatin1(type);
    const QDir dir(folder);
    // Tries at most 99 names, then gives up with nullopt. If "Velunar.png" holds other bytes, n =
    // 2 gives "Velunar (2).png"; if that one already holds this picture, its path is returned and
    // no further copy is made.
    for (int n = 1; n < 100; ++n) {
        const QString name = n == 1 ? QStringLiteral("Velunar") + ext : QStringLiteral("Velunar (%1)").arg(n) + ext;
        const QString path = dir.filePath(name);
        QFile existing(path);
        if (existing.exists()) {
            // Saved before: nothing to do. Someone else's picture: never overwritten.
            if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return path;
            // An existing file that cannot be read lands here too, so it is kept and the next
            // number is tried.
            continue;
        }
        // QSaveFile writes to a temporary file and renames it on commit, so a failed or short
        // write leaves no partial picture under the final name. Such a failure ends the search
        // instead of trying the next number.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            qCWarning(lcPreventLoss) << "could not save the QR picture:" << out.errorString();
            return std::nullopt;
        }
        return path;
    }
    return std::nullopt;
}

PreventLossPage::PreventLossPage(QString gallery, QWidget* parent)
    : QWidget(parent), m_gallery(std::move(gallery)) {
    setObjectName(QStringLiteral("preventLossPage"));
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new SimpleAppBar(QString(), this);
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignHCenter);
    column->addWidget(picture(AppAssets::svg(QStringLiteral("icon_account_logo")), QSize(64, 64), content), 0,
                      Qt::AlignHCenter);
    column->addWidget(picture(kQrAsset, QSize(160, 160), content), 0, Qt::AlignHCenter);

    auto* saveLine = new QLabel(content);
    saveLine->setAlignment(Qt::AlignCenter);
    QFont sf = saveLine->font();
    sf.setPixelSize(14);
    saveLine->setFont(sf);
    column->addWidget(saveLine, 0, Qt::AlignHCenter);
    m_save = new PrimaryButton(QStringLiteral("立即保存"), content);
    m_save->setObjectName(QStringLiteral("saveQrCode"));
    m_save->setAccessibleName(m_save->text());
    m_save->setMinimumWidth(200);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The desktop asks no permission to write the user's own pictures folder.
        const auto saved = saveQrCode(galleryFolder());
        // An identical earlier copy also yields a path, so pressing the button again reports
        // success.
        ToastPresenter::show(saved ? S::current().save_successful() : S::current().save_failed());
    });
    column->addWidget(m_save, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    auto* follow = new QLabel(content);
    follow->setAlignment(Qt::AlignCenter);
    QFont ff = follow->font();
    ff.setPixelSize(16);
    ff.setWeight(QFont::DemiBold);
    follow->setFont(ff);
    column->addWidget(follow, 0, Qt::AlignHCenter);

    auto* socials = new QHBoxLayout;
    socials->setSpacing(24);
    socials->addStretch();
    m_telegram = socialButton(QStringLiteral("icon_social_tel"), QStringLiteral("Telegram"),
                              QString::fromUtf8(velunar::settings::kSocialTelegramUrl), content);
    m_x = socialButton(QStringLiteral("icon_social_x"), QStringLiteral("x.com"),
                       QString::fromUtf8(velunar::settings::kSocialXUrl), content);
    socials->addWidget(m_telegram);
    socials->addWidget(m_x);
    socials->addStretch();
    column->addLayout(socials);
    column->addStretch(1);

    // The bar and both labels are created empty and get their text only here; the button captions
    // are fixed at construction.
    AppLocale::bind(this, [bar, saveLine, follow] {
        const S s = S::current();
        bar->setTitle(s.anti_loss());
        saveLine->setText(s.save_qrcode());
        saveLine->setAccessibleName(saveLine->text());
        follow->setText(s.followUs());
        follow->setAccessibleName(follow->text());
    });
}
