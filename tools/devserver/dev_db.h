#pragma once
// A thin SQLite helper for the stand-in service: bound parameters only, rows as JSON.

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <string>
#include <vector>

namespace devserver {

using Json = nlohmann::ordered_json;

class Db final {
public:
    explicit Db(const std::string& path);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs one statement with positional parameters (JSON null, integer, float, text);
    // returns the rows as objects keyed by column name.
    std::vector<Json> query(const std::string& sql, const std::vector<Json>& params = {});
    Json queryOne(const std::string& sql, const std::vector<Json>& params = {});
    void exec(const std::string& sql, const std::vector<Json>& params = {});
    void script(const std::string& sql);
    long long lastInsertId() const;
    int changes() const;

private:
    sqlite3* m_db = nullptr;
};

}  // namespace devserver
