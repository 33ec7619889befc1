/*
 * Runs SQL over one SQLite connection that the object opens and closes. Single statements go
 * through query, which prepares, binds, steps and finalizes in one call and turns each row into a
 * JSON object; queryOne and exec build on it, while script hands a whole text to SQLite. Failures
 * are thrown as runtime_error with SQLite's message. The insert id and the change count belong to
 * the connection, so read them before running another statement.
 */
#include "dev_db.h"

#include <stdexcept>

namespace devserver {

Db::Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK) {
        // A failed open can still leave a handle, which holds the message and has to be closed;
        // the text is copied first.
        std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + path + ": " + msg);
    }
}

Db::~Db() {
    sqlite3_close(m_db);
}

std::vector<Json> Db::query(const std::string& sql, const std::vector<Json>& params) {
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in the text is compiled; use script for several.
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(m_db));
    }
    for (size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1.
        const int idx = static_cast<int>(i) + 1;
        const Json& p = params[i];
        if (p.is_null()) {
            sqlite3_bind_null(stmt, idx);
        } else if (p.is_boolean()) {
            // SQLite has no boolean type, so true is read back as the integer 1.
            sqlite3_bind_int(stmt, idx, p.get<bool>() ? 1 : 0);
        } else if (p.is_number_integer()) {
            // Tested ahead of is_number, which also holds for integers and would send large ids
            // through a double.
            sqlite3_bind_int64(stmt, idx, p.get<long long>());
        } else if (p.is_number()) {
            sqlite3_bind_double(stmt, idx, p.get<double>());
        } else if (p.is_string()) {
            const auto& s = p.get_ref<const std::string&>();
            sqlite3_bind_text(stmt, idx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        } else {
            // Arrays and objects are stored as their JSON text. SQLITE_TRANSIENT makes SQLite copy
            // it, as s is gone before the statement is stepped.
            const std::string s = p.dump();
            sqlite3_bind_text(stmt, idx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
    }
    std::vector<Json> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Json row = Json::object();
        const int n = sqlite3_column_count(stmt);
        for (int c = 0; c < n; ++c) {
            const char* name = sqlite3_column_name(stmt, c);
            // SQLite types belong to the value, not the column, so the same column can differ from
            // row to row.
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                row[name] = static_cast<long long>(sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT:
                row[name] = sqlite3_column_double(stmt, c);
                break;
            case SQLITE_TEXT:
                row[name] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                        static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
                break;
            default:
                // NULL ends up here, and so does a blob, whose bytes are not returned.
                row[name] = nullptr;
            }
        }
        rows.push_back(std::move(row));
    }
    // Finalized before the check so that a failed step does not leak the statement; the connection
    // still keeps the message.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(m_db));
    }
    return rows;
}

Json Db::queryOne(const std::string& sql, const std::vector<Json>& params) {
    auto rows = query(sql, params);
    // No row gives JSON null. The whole result is fetched first, so a LIMIT in the SQL saves work.
    return rows.empty() ? Json() : rows.front();
}

void Db::exec(const std::string& sql, const std::vector<Json>& params) {
    query(sql, params);
}

void Db::script(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown";
        sqlite3_free(err);
        throw std::runtime_error("script: " + msg);
    }
}

long long Db::lastInsertId() const {
    return sqlite3_last_insert_rowid(m_db);
}

int Db::changes() const {
    return sqlite3_changes(m_db);
}

}  // namespace devserver
