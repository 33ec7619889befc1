// Backend hot paths against their raw baselines:
//   signing ~200 bytes of parameters vs one bare OpenSSL encryption (goal: at most 2x),
//   merging 5,000 nodes into the store vs a raw SQLite replace of the same rows (goal: at most 1.5x),
//   a DoH cache hit (goal: under 5 microseconds).

#include "app/app_utils/domain/domain_resolver.h"
#include "app/app_utils/storage/app_storage.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/signature_utils.h"
#include "tests/support/build_paths.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sqlite3.h>

#include <memory>

namespace {

// Turns an asynchronous call into a blocking one: the continuation puts the result into out, and
// events are processed here until it is there.
template <class T>
T get(QCoro::Task<T> task) {
    std::optional<T> out;
    // The continuation writes to out by reference, so this frame must not be left before it has
    // run.
    auto t = std::move(task).then([&](T v) { out = std::move(v); });
    while (!out) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return std::move(*out);
}

// The same wait for a task without a result; a flag takes the place of the value.
void waitVoid(QCoro::Task<void> task) {
    bool done = false;
    auto t = std::move(task).then([&] { done = true; });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

// About 200 bytes of parameters as a sign-in or registration sends them.
Json params200() {
    Json p = Json::object();
    p["username"] = "someone.with.a.long.name@example.com";
    p["password"] = "correct horse battery staple";
    p["code"] = "123456";
    p["refer_by"] = "88231";
    p["country"] = "CN";
    p["device"] = "Windows 11 Pro 23H2 build 22631.3447 x64";
    p["note"] = "padding to reach two hundred bytes..";
    return p;
}

// About 200 bytes of signed text (one block) as a short call sends it.
Json paramsForSignedText200() {
    Json p = Json::object();
    p["username"] = "someone.with.a.long.name@example.com";
    p["password"] = "correct horse battery staple";
    p["country"] = "CN";
    p["note"] = "padding to two hundred";
    return p;
}

// Arg 0: the signed text is about 200 bytes (one block); arg 1: the parameters alone are
// about 200 bytes, so with nonce, fingerprint and timestamp the text needs two blocks.
void BM_SignParameters(benchmark::State& state) {
    // The root is set and both sizes are taken before the timed loop, so the loop measures toSign
    // alone. The counters print the sizes beside the times.
    AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
    const Json p = state.range(0) == 0 ? paramsForSignedText200() : params200();
    state.counters["param_bytes"] = static_cast<double>(p.dump().size());
    state.counters["signed_bytes"] = static_cast<double>(SignatureUtils::signedText(p).size());
    for (auto _ : state) {
        // Keeps the compiler from dropping a call whose result nothing reads.
        benchmark::DoNotOptimize(SignatureUtils::toSign(p));
    }
}
BENCHMARK(BM_SignParameters)->Arg(0)->Arg(1);

// The caller owns the returned key and releases it with EVP_PKEY_free. PEM_read_PUBKEY reads the
// general public key form, not the bare RSA one.
EVP_PKEY* loadPublicKey() {
    FILE* f = std::fopen((buildpaths::devserverKeys() + "/dev_rsa_public.pem").c_str(), "rb");
    EVP_PKEY* key = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return key;
}

// One PKCS #1 v1.5 encryption with a key and context made up front.
void BM_BareOpenSslEncryption(benchmark::State& state) {
    EVP_PKEY* key = loadPublicKey();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    // The padding can be set only after this call has put the context into encryption mode.
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    const std::string block(static_cast<size_t>(state.range(0)), 'x');
    // RSA output is as long as the modulus, so 512 bytes are enough for keys of up to 4096 bits.
    unsigned char out[512];
    for (auto _ : state) {
        // len goes in as the room in out and comes back as the length written, so it is set again
        // on each pass.
        size_t len = sizeof out;
        EVP_PKEY_encrypt(ctx, out, &len, reinterpret_cast<const unsigned char*>(block.data()), block.size());
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
}
// PKCS #1 v1.5 padding takes at least 11 bytes. A 2048-bit key has a 256-byte modulus and so
// encrypts at most 256 - 11 = 245 bytes at once.
BENCHMARK(BM_BareOpenSslEncryption)->Arg(200)->Arg(245);

// The fields follow from i and constants alone, so the store and the raw SQLite baseline get the
// same rows. nodeid is unique for each i, while countries repeat every 40 nodes: node 41 is in
// "Country 1".
Node benchNode(int i) {
    Node n;
    const QString s = QString::number(i);
    n.nodeid = QStringLiteral("node-") + s;
    n.country = QStringLiteral("Country ") + QString::number(i % 40);
    n.nodeIp = QStringLiteral("n") + s + QStringLiteral(".node.velunar.test");
    n.flag = QStringLiteral("jp");
    n.ping = QStringLiteral("42");
    n.protocal = QStringLiteral("ss");
    n.uptime = QStringLiteral("99.9");
    n.load = QStringLiteral("12");
    n.name = QStringLiteral("Node ") + s;
    n.nodeMethod = QStringLiteral("chacha20-ietf-poly1305");
    n.nodePort = QStringLiteral("8388");
    n.config = QString();
    n.onlineUser = QStringLiteral("17");
    return n;
}

std::vector<Node> freshList() {
    std::vector<Node> nodes;
    for (int i = 0; i < 5000; ++i) {
        nodes.push_back(benchNode(i));
    }
    return nodes;
}

// A refresh of 5,000 nodes over 5,000 stored ones, 100 of them marked.
void BM_MergeNodes(benchmark::State& state) {
    // Declared before the store, so it is destroyed after it and the database's folder outlives
    // the store.
    QTemporaryDir dir;
    AppStorage store;
    waitVoid(store.open(dir.filePath(QStringLiteral("velunar.db"))));
    const std::vector<Node> fresh = freshList();
    waitVoid(store.clearAndInsertNodes(fresh));
    // Read back from the store, so updateNode is given the rows as stored and not the list they
    // came from.
    const std::vector<Node> stored = get(store.getAllNodes());
    for (int i = 0; i < 100; ++i) {
        // Marks every fiftieth row, from row 0 (i = 0) to row 4950 (i = 99), so the store has to
        // return at least 4,951 rows.
        Node n = stored[static_cast<size_t>(i * 50)];
        n.favoriteDate = 1000 + i;
        n.useDate = 2000 + i;
        waitVoid(store.updateNode(n));
    }
    for (auto _ : state) {
        // Each pass saves the same list over the result of the pass before; the marks are set
        // once, outside the timing.
        waitVoid(store.saveNodes(fresh));
    }
}
BENCHMARK(BM_MergeNodes)->Unit(benchmark::kMillisecond);

// The write half of the merge alone, for comparison.
void BM_ClearAndInsertNodes(benchmark::State& state) {
    QTemporaryDir dir;
    AppStorage store;
    waitVoid(store.open(dir.filePath(QStringLiteral("velunar.db"))));
    const std::vector<Node> fresh = freshList();
    for (auto _ : state) {
        // The first pass meets an empty table, later ones the rows left by the pass before.
        waitVoid(store.clearAndInsertNodes(fresh));
    }
}
BENCHMARK(BM_ClearAndInsertNodes)->Unit(benchmark::kMillisecond);

// The same rows written with plain SQLite: one transaction, one prepared statement.
void BM_RawSqliteReplace(benchmark::State& state) {
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    sqlite3_open(dir.filePath(QStringLiteral("raw.db")).toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE nodes (id INTEGER PRIMARY KEY AUTOINCREMENT, nodeid TEXT UNIQUE, country TEXT, "
                 "nodeIp TEXT, flag TEXT, ping TEXT, protocal TEXT, uptime TEXT, load TEXT, name TEXT, "
                 "nodeMethod TEXT, nodePort TEXT, config TEXT, onlineUser TEXT, favoriteDate INTEGER, useDate INTEGER)",
                 nullptr, nullptr, nullptr);
    const std::vector<Node> fresh = freshList();
    sqlite3_stmt* st = nullptr;
    // Preparing checks the statement against the schema, so the table has to exist by now.
    // Compiling it once keeps SQL parsing out of the timed loop.
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO nodes (country, nodeIp, flag, ping, protocal, uptime, load, name, "
                       "nodeMethod, nodePort, nodeid, config, onlineUser, favoriteDate, useDate) "
                       "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    auto bindText = [&](int i, const std::optional<QString>& v) {
        if (!v) {
            sqlite3_bind_null(st, i);
            return;
        }
        const QByteArray u = v->toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. u is gone when the lambda
        // returns, before sqlite3_step uses the value.
        sqlite3_bind_text(st, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    };
    for (auto _ : state) {
        // The delete and all inserts share one transaction, so a pass pays for one commit and not
        // for one per row.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // With the table emptied and each nodeid unique, no insert finds a row to replace.
        sqlite3_exec(db, "DELETE FROM nodes", nullptr, nullptr, nullptr);
        for (const Node& n : fresh) {
            // The numbers follow the column list of the INSERT, not that of the table: nodeid
            // comes right after id in the table but is parameter 11 here.
            bindText(1, n.country);
            bindText(2, n.nodeIp);
            bindText(3, n.flag);
            bindText(4, n.ping);
            bindText(5, n.protocal);
            bindText(6, n.uptime);
            bindText(7, n.load);
            bindText(8, n.name);
            bindText(9, n.nodeMethod);
            bindText(10, n.nodePort);
            bindText(11, n.nodeid);
            bindText(12, n.config);
            bindText(13, n.onlineUser);
            sqlite3_bind_null(st, 14);
            sqlite3_bind_null(st, 15);
            sqlite3_step(st);
            // A statement that has been stepped must be reset before new values can be bound for
            // the next row.
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // one open.
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_RawSqliteReplace)->Unit(benchmark::kMillisecond);

// A lookup answered from the cache, with a new resolver per lookup as callers make them.
void BM_DohCacheHit(benchmark::State& state) {
    // The cache belongs to this state and not to a resolver, so each new resolver in the loop
    // finds the entry put in here.
    DomainResolverState resolverState;
    resolverState.cache.insert(QStringLiteral("jp1.node.velunar.test"),
                               {QStringLiteral("10.0.0.1"), QDateTime::currentMSecsSinceEpoch()});
    DomainResolverOptions options;
    options.state = &resolverState;
    options.resolvers = {QStringLiteral("https://127.0.0.1:1/dns-query")};
    // Differs from the cached key in case and outer spaces, so the timed hit includes bringing the
    // name to the key's form.
    const QString name = QStringLiteral(" JP1.node.velunar.test ");
    {
        // Checks the hit before timing it. Nothing processes events between then and the
        // comparison, so only an answer that is there at once passes; a late or missing one ends
        // the benchmark with an error.
        DomainResolver resolver(options);
        auto task = resolver.resolveFirst(name);
        std::optional<QString> ip;
        task.then([&](std::optional<QString> v) { ip = v; });
        if (ip != QStringLiteral("10.0.0.1")) {
            state.SkipWithError("the cache did not answer");
            return;
        }
    }
    for (auto _ : state) {
        DomainResolver resolver(options);
        auto task = resolver.resolveFirst(name);  // completes without waiting: nothing to resume
        benchmark::DoNotOptimize(task);
    }
}
BENCHMARK(BM_DohCacheHit);

}  // namespace

int main(int argc, char** argv) {
    // Moves the writable QStandardPaths folders away from the user's own, and has to come before
    // anything asks for such a path.
    QStandardPaths::setTestModeEnabled(true);
    // get and waitVoid process events, which needs an application object for as long as the
    // benchmarks run.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
