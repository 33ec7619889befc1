#pragma once
// Folders the app keeps for the whole run: the documents folder (the node database lives
// under it) and the temporary folder.

#include <QCoroTask>
#include <QString>

#include <optional>

class FileUtils final {
public:
    // The platform's folders as text; nullopt when the platform has none to offer.
    static std::optional<QString> getAppDocDir();
    static std::optional<QString> getTempDir();

    FileUtils() = delete;
};

class AppPath final {
public:
    // Looks up the temporary folder (not kept), then the documents folder (kept).
    static QCoro::Task<void> initPath();
    // The documents folder found by initPath(); nullopt before it or when the lookup failed.
    static std::optional<QString> docDir();

    // Tests point the documents folder elsewhere.
    static void setDocDirForTesting(std::optional<QString> dir);

    AppPath() = delete;

private:
    static inline std::optional<QString> s_docDir;
};
