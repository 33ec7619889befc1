/*
 * Turns PEM text into the modulus and exponent of an RSA key. The marker lines are dropped, the
 * rest is Base64-decoded, and DerReader walks the resulting DER bytes. Entering a nested element
 * yields another reader over the same buffer with narrower bounds, so the buffer must outlive
 * every reader; only readInteger() copies bytes out. Malformed input ends in a FormatException.
 */
#include "common_utils/network/rsa_pem_parser.h"

#include "common_utils/network/format_exception.h"

#include <QStringList>

#include <cstdint>

namespace {

// ASN.1 identifier bytes; 0x30 is SEQUENCE (0x10) with the constructed bit 0x20 set.
constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagBitString = 0x03;
constexpr uint8_t kTagSequence = 0x30;

// Lower-case digits without padding. The do-while makes 0 come out as "0"; 48 gives "0", then "3"
// in front, so "30".
std::string hex(unsigned v) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[v % 16]);
        v /= 16;
    } while (v != 0);
    return out;
}

// Cursor over a DER byte range [m_pos, m_end).
class DerReader {
public:
    DerReader(const uint8_t* data, size_t begin, size_t end) : m_data(data), m_pos(begin), m_end(end) {}

    bool atEnd() const { return m_pos >= m_end; }

    // Returns the content range of a SEQUENCE and moves past its header.
    DerReader enterSequence() {
        expectTag(kTagSequence);
        const size_t len = readLength();
        // Compared by subtraction because m_pos + len could wrap around. This relies on m_pos
        // never passing m_end.
        if (len > m_end - m_pos) {
            throw FormatException("ASN.1 sequence length out of bounds");
        }
        DerReader inner(m_data, m_pos, m_pos + len);
        // The outer cursor skips the content as well, so its next read is the element after the
        // SEQUENCE.
        m_pos += len;
        return inner;
    }

    // Accepts whatever tag comes next; only the length has to fit.
    void skipElement() {
        readTag();
        const size_t len = readLength();
        if (len > m_end - m_pos) {
            throw FormatException("ASN.1 element out of bounds");
        }
        m_pos += len;
    }

    QByteArray readInteger() {
        expectTag(kTagInteger);
        const size_t len = readLength();
        if (len > m_end - m_pos) {
            throw FormatException("ASN.1 INTEGER out of bounds");
        }
        size_t start = m_pos;
        const size_t stop = m_pos + len;
        // DER puts a zero byte before a positive number whose top bit is set, so 00 C3 5A becomes
        // C3 5A. A value of zero ends up as an empty array.
        while (start < stop && m_data[start] == 0) {
            ++start;
        }
        m_pos = stop;
        return QByteArray(reinterpret_cast<const char*>(m_data + start), static_cast<qsizetype>(stop - start));
    }

    // Content bytes after the unused-bits byte.
    DerReader readBitString() {
        expectTag(kTagBitString);
        const size_t len = readLength();
        // The unused-bits byte must exist before it is read below; this check and the next
        // guarantee that.
        if (len < 1) {
            throw FormatException("ASN.1 BIT STRING too short");
        }
        if (len > m_end - m_pos) {
            throw FormatException("ASN.1 element out of bounds");
        }
        if (m_data[m_pos] != 0) {
            throw FormatException("ASN.1 BIT STRING not byte-aligned");
        }
        DerReader inner(m_data, m_pos + 1, m_pos + len);
        m_pos += len;
        return inner;
    }

private:
    uint8_t readTag() {
        if (m_pos >= m_end) {
            throw FormatException("ASN.1 element out of bounds");
        }
        return m_data[m_pos++];
    }

    void expectTag(uint8_t expected) {
        const uint8_t tag = readTag();
        if (tag != expected) {
            throw FormatException("ASN.1 unexpected tag: 0x" + hex(tag) + ", expect 0x" + hex(expected));
        }
    }

    // Below 0x80 the byte is the length itself; otherwise its low seven bits count the length
    // bytes that follow. 82 01 0A gives (1 << 8) | 10 = 266. The indefinite form 0x80 has count 0
    // and is rejected. The result is not compared with the remaining bytes, so each caller must do
    // that.
    size_t readLength() {
        if (m_pos >= m_end) {
            throw FormatException("ASN.1 element out of bounds");
        }
        const uint8_t first = m_data[m_pos++];
        if (first < 0x80) {
            return first;
        }
        const unsigned count = first & 0x7f;
        if (count < 1 || count > 4) {
            throw FormatException("ASN.1 length too long/unsupported");
        }
        if (count > m_end - m_pos) {
            throw FormatException("ASN.1 element out of bounds");
        }
        size_t len = 0;
        for (unsigned i = 0; i < count; ++i) {
            len = (len << 8) | m_data[m_pos++];
        }
        return len;
    }

    const uint8_t* m_data;
    size_t m_pos;
    size_t m_end;
};

// PKCS #1 stores the modulus first, then the exponent, so these two reads cannot be swapped.
RsaPublicKey readRsaPublicKey(DerReader reader) {
    DerReader seq = reader.enterSequence();
    RsaPublicKey key;
    key.modulus = seq.readInteger();
    key.exponent = seq.readInteger();
    return key;
}

const uint8_t* bytes(const QByteArray& der) {
    return reinterpret_cast<const uint8_t*>(der.constData());
}

}  // namespace

RsaPublicKey RSAPemParser::parsePkcs1(const QByteArray& der) {
    return readRsaPublicKey(DerReader(bytes(der), 0, static_cast<size_t>(der.size())));
}

// The layout is an outer SEQUENCE holding the algorithm SEQUENCE and a BIT STRING, whose content
// is the same structure parsePkcs1() reads.
RsaPublicKey RSAPemParser::parseSubjectPublicKeyInfo(const QByteArray& der) {
    DerReader top(bytes(der), 0, static_cast<size_t>(der.size()));
    DerReader spki = top.enterSequence();
    DerReader algorithm = spki.enterSequence();
    algorithm.skipElement();
    // The algorithm parameters are optional, so a second element is skipped only if present.
    if (!algorithm.atEnd()) {
        algorithm.skipElement();
    }
    return readRsaPublicKey(spki.readBitString());
}

RsaPublicKey RSAPemParser::parsePublicKeyFromPem(const QString& pem) {
    QString body;
    const QStringList lines = pem.trimmed().split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Splitting at '\n' leaves a '\r' on files with Windows line endings, which the strict
        // decoder below would refuse.
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (line.startsWith(QLatin1String("-----BEGIN")) || line.startsWith(QLatin1String("-----END"))) {
            continue;
        }
        body += line;
    }
    // Decoding stops at the first character outside the Base64 alphabet, so a blank inside a line
    // makes the whole key fail.
    const auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw FormatException("Invalid Base64 in PEM body");
    }
    // The marker is looked up in the original text because the body no longer has it. Without this
    // marker the data is taken as SubjectPublicKeyInfo.
    if (pem.contains(QLatin1String("BEGIN RSA PUBLIC KEY"))) {
        return parsePkcs1(*decoded);
    }
    return parseSubjectPublicKeyInfo(*decoded);
}
