// The web registration page: what the client's "Create Account" opens in the browser. The
// form creates a user-name account and hands its session back through the client's deep
// link "velunar://register?token=…", as the service's own page does.
#include "dev_state.h"

#include "dev_crypto.h"

#include <openssl/evp.h>

#include <memory>

namespace devserver {

namespace {

// Quotes are escaped as well because registerPage puts values inside double-quoted attributes: a"b
// becomes a&quot;b. Working on one source character at a time keeps the & of a finished entity
// from being escaped again.
std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The loop variable is unsigned so that bytes from 0x80 up give a table index of 0 to 15 rather
// than a negative one. A plus sign (0x2B) becomes %2B.
std::string urlEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A missing field reads as an empty string, so callers treat absent and blank alike.
std::string get(const std::map<std::string, std::string>& m, const char* key) {
    auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

// The link's device id: Base64 of AES-128-ECB with PKCS #7 padding under the key shared
// with the client. Empty when it does not decrypt.
std::string decryptDeviceId(const std::string& base64) {
    const std::string key = VELUNAR_DEVSERVER_AES_KEY;
    const auto raw = DevCrypto::base64Decode(base64);
    // OpenSSL takes the key as a bare pointer and reads 16 bytes for AES-128, so the length has to
    // be checked here.
    if (!raw || raw->empty() || key.size() != 16) return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx
        || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                              nullptr)
               != 1) {
        return {};
    }
    // One spare block, since EVP_DecryptUpdate may need room beyond the input size. For 32 input
    // bytes it writes 16 and holds back the last block; EVP_DecryptFinal_ex then checks the
    // padding and writes the remaining 0 to 15.
    std::string out(raw->size() + 16, '\0');
    int n = 0;
    int tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(raw->data()), int(raw->size()))
            != 1
        || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail) != 1) {
        return {};
    }
    // Cuts off the padding and the spare room.
    out.resize(std::size_t(n + tail));
    return out;
}

const char* const kLinkFields[] = {"from", "platform", "deviceId", "model", "appVersion"};

}  // namespace

// Must not lock m_mutex: webRegister calls it while holding that lock, and std::mutex is not
// recursive. On a failed post the query is the submitted form itself, so the link's fields survive
// another try, while the user name and password have to be typed again.
DevState::WebPage DevState::registerPage(const std::map<std::string, std::string>& query, const std::string& error) {
    std::string hidden;
    for (const char* f : kLinkFields) {
        hidden += "<input type=\"hidden\" name=\"" + std::string(f) + "\" value=\"" + htmlEscape(get(query, f)) + "\">";
    }
    WebPage page;
    page.status = error.empty() ? 200 : 400;
    page.html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velunar - Create Account</title></head><body>"
        "<h1>Create your Velunar account</h1>" +
        (error.empty() ? std::string() : "<p role=\"alert\">" + htmlEscape(error) + "</p>") +
        "<form method=\"post\" action=\"/register\">" + hidden +
        "<label>User name <input name=\"username\" autocomplete=\"username\" required></label>"
        "<label>Password <input name=\"password\" type=\"password\" autocomplete=\"new-password\" required "
        "minlength=\"8\"></label>"
        "<label>Invitation code (optional) <input name=\"refer_by\"></label>"
        "<button type=\"submit\">Sign Up</button></form></body></html>";
    return page;
}

DevState::WebPage DevState::webRegister(const std::map<std::string, std::string>& form, const std::string& origin) {
    const std::string username = get(form, "username");
    const std::string password = get(form, "password");
    // The form's minlength binds only browsers, so the lengths are checked again here.
    if (username.size() < 3 || password.size() < 8) {
        return registerPage(form, "User name needs 3 characters and password 8");
    }
    // Held from the name check through sign-in, so two posts with the same name cannot both find
    // it free. createUser and signIn therefore run with the lock already taken.
    std::lock_guard lock(m_mutex);
    if (!m_db.queryOne("SELECT id FROM users WHERE username = ?", {username}).is_null()) {
        return registerPage(form, "This user name is taken");
    }
    Json profile = {{"country", "EN"}, {"registerFrom", get(form, "from")}, {"platform", get(form, "platform")}};
    if (!get(form, "refer_by").empty()) profile["referBy"] = std::atoll(get(form, "refer_by").c_str());
    const long long id = createUser(username, "", "", password, profile);
    // The post comes from a browser, so the device details are taken from the hidden fields
    // instead of the client's identity headers. A device id that does not decrypt becomes empty
    // and the sign-up still goes on.
    CallContext ctx;
    ctx.deviceId = decryptDeviceId(get(form, "deviceId"));
    ctx.model = get(form, "model");
    ctx.origin = origin;
    const CallResult signedIn = signIn(id, ctx);
    WebPage page;
    page.status = 302;
    page.location = "velunar://register?token=" + urlEncode(signedIn.pragma.value_or(""));
    page.html = "<!doctype html><html><body><p>Account created. Returning to Velunar…</p></body></html>";
    return page;
}

}  // namespace devserver
