/*
 * Turns UTF-8 text into the forms a mail needs: merged templates, accepted recipient addresses,
 * and headers and bodies in a charset. ChooseCharset tries the texts with EncodeGb2312, and its
 * answer is meant to be passed to EncodeText and EncodeHeaderText, so that the declared charset
 * and the bytes agree. Text that needs header encoding is first made valid UTF-8 and then walked
 * by whole characters, so no character is split between two encoded words or segments. No state is
 * kept between calls.
 */
#include "mail/mailtext.h"

#include <iconv.h>

#include <algorithm>

#include <QByteArray>

#include "util/strings.h"
#include "util/text.h"

namespace torvane {
namespace {

// Raw bytes per encoded word: 39 bytes are 52 base64 characters, which with "=?gb2312?B?" and "?="
// keep the word, and the "Subject: " before the first one, within 78 characters.
constexpr std::size_t kEncodedWordBytes = 39;
// Longest RFC 2231 segment on one folded line.
constexpr std::size_t kFileNameSegment = 60;

bool IsPrintableAscii(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E)
            return false;
    }
    return true;
}

std::string Base64(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// The width a character takes in the charset.
std::size_t EncodedWidth(std::string_view character, MailCharset charset) {
    if (charset == MailCharset::Utf8)
        return character.size();
    // Holds for text that EncodeGb2312 accepts: ASCII stays one byte and any other character takes
    // two. The character must not be empty, as its first byte is read.
    return static_cast<unsigned char>(character[0]) < 0x80 ? 1 : 2;
}

// RFC 2231 attribute characters, which stand for themselves in an extended value.
bool IsAttributeChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    // The single quote, "*" and "%" are left out because they are syntax in an extended value;
    // AttachmentDisposition writes them as escapes.
    return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string ReplaceMergeTags(std::string_view text, std::string_view companyName, std::string_view contact) {
    return ReplaceAll(ReplaceAll(text, kCompanyNameTag, companyName), kContactTag, contact);
}

MailTemplate MergeTemplate(const MailTemplate& mailTemplate, std::string_view companyName,
                           std::string_view contact) {
    return {ReplaceMergeTags(mailTemplate.subject, companyName, contact),
            ReplaceMergeTags(mailTemplate.body, companyName, contact)};
}

MailTemplate MergeTemplate(const MailTemplate& mailTemplate, const Company& company) {
    return MergeTemplate(mailTemplate, company[CompanyField::Name], company[CompanyField::Contact]);
}

bool CheckMailAddress(std::string_view address) {
    const std::size_t at = address.find('@');
    const std::size_t dot = address.find('.');
    if (at == std::string_view::npos || dot == std::string_view::npos)
        return false;
    // Every byte between the two belongs to at least one character, so counting bytes gives the
    // same answer as counting characters.
    return dot > at && dot - at >= 2;
}

RecipientList ParseRecipients(std::string_view text) {
    RecipientList out;
    for (const std::string& piece : SplitText(text, ",")) {
        // Looked for in the untrimmed piece, so a control character at the edge counts even where
        // trimming would remove it.
        const bool control = std::any_of(piece.begin(), piece.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7F;
        });
        const std::string_view entry = TrimBlanks(piece);
        // A piece of nothing but control characters is not skipped as empty; it goes on to be
        // refused below.
        if (entry.empty() && !control)
            continue;
        std::string_view address = entry;
        bool outsideHoldsAt = false;
        if (const std::size_t open = entry.rfind('<');
            open != std::string_view::npos && entry.back() == '>') {
            outsideHoldsAt = entry.substr(0, open).find('@') != std::string_view::npos;
            address = TrimBlanks(entry.substr(open + 1, entry.size() - open - 2));
        }
        if (control || outsideHoldsAt || !IsEnvelopeAddress(address)) {
            // ok() tests only whether badEntry is empty, so it must get some text here. The entry
            // can be empty only when control is set, and then the whole piece is stored. The
            // addresses accepted so far are dropped: the list is taken whole or not at all.
            out.badEntry = control ? piece : std::string(entry);
            out.addresses.clear();
            return out;
        }
        out.addresses.emplace_back(address);
    }
    return out;
}

std::string VisibleControls(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
        // Byte 0x1B has the halves 1 and 11 and comes out as "\x1b". Bytes from 0x80 up are
        // copied, which keeps UTF-8 characters whole.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (u < 0x20 || u == 0x7F)
            out += std::string("\\x") + kHex[u >> 4] + kHex[u & 0xF];
        else
            out += c;
    }
    return out;
}

bool IsEnvelopeAddress(std::string_view address) {
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= address.size() ||
        address.find('@', at + 1) != std::string_view::npos)
        return false;
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u > 0x7E || std::string_view("\"<>,;()[]\\").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

const char* CharsetName(MailCharset charset) {
    return charset == MailCharset::Gb2312 ? "gb2312" : "UTF-8";
}

std::optional<std::string> EncodeGb2312(std::string_view utf8) {
    if (!IsValidUtf8(utf8))
        return std::nullopt;
    std::string out;
    // An empty text is a success with no bytes, which callers can tell from nullopt.
    if (utf8.empty())
        return out;
    // The C library's GB2312 is EUC-CN proper: it refuses the characters GBK added, so a text it
    // converts is one every gb2312 reader shows.
    iconv_t cd = iconv_open("GB2312", "UTF-8");
    // Without a converter every non-empty text counts as unfit, so ChooseCharset settles on UTF-8.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    out.resize(utf8.size() + 8);
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    // A GB2312 character never takes more bytes than its UTF-8 form, so one call converts all of it
    // or stops at a character outside GB2312.
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    // outLeft is the unused tail of the buffer; cutting it leaves just the converted bytes.
    out.resize(out.size() - outLeft);
    return out;
}

MailCharset ChooseCharset(std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts) {
        if (!EncodeGb2312(t))
            return MailCharset::Utf8;
    }
    return MailCharset::Gb2312;
}

std::string EncodeText(std::string_view utf8, MailCharset charset) {
    if (charset == MailCharset::Gb2312) {
        if (std::optional<std::string> gb = EncodeGb2312(utf8))
            return *gb;
    }
    return std::string(utf8);
}

std::string ToCrlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // The "\n" of a "\r\n" pair is skipped, so the pair gives one line ending and text
            // already in this form comes back unchanged.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string EncodeHeaderText(std::string_view utf8, MailCharset charset) {
    std::string text = SanitizeUtf8(utf8);
    for (char& c : text) {
        // Replacing single bytes is harmless to UTF-8, where the bytes of a longer character are
        // all 0x80 or above.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
    }
    // Plain text holding "=?" is encoded too, since a reader could take it for the start of an
    // encoded word.
    if (IsPrintableAscii(text) && text.size() <= 70 && text.find("=?") == std::string::npos)
        return text;
    // Settled for the whole text before the prefix is built. If EncodeText fell back for one chunk
    // alone, that word would name gb2312 over UTF-8 bytes.
    if (charset == MailCharset::Gb2312 && !EncodeGb2312(text))
        charset = MailCharset::Utf8;
    const std::string prefix = std::string("=?") + CharsetName(charset) + "?B?";
    std::string out;
    std::string chunk;
    std::size_t width = 0;
    auto flush = [&] {
        if (chunk.empty())
            return;
        // Readers drop the folding blank between two adjacent encoded words, so the pieces join
        // without a gap.
        if (!out.empty())
            out += "\r\n ";
        out += prefix + Base64(EncodeText(chunk, charset)) + "?=";
        chunk.clear();
        width = 0;
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = std::min(Utf8SeqLen(static_cast<unsigned char>(text[i])), text.size() - i);
        const std::string_view character(text.data() + i, n);
        const std::size_t w = EncodedWidth(character, charset);
        // Width is counted in the target charset while chunk stays UTF-8. With gb2312, 19 Chinese
        // characters make 38 bytes and the next would make 40, so the word ends there; with UTF-8,
        // 13 three-byte characters fill the 39 exactly.
        if (width + w > kEncodedWordBytes)
            flush();
        chunk.append(character);
        width += w;
        i += n;
    }
    flush();
    return out;
}

std::string AttachmentDisposition(std::string_view fileName) {
    // A name with a line break or other control character fails this test and goes out
    // percent-encoded ("\n" as %0A), so it cannot break the header.
    if (IsPrintableAscii(fileName)) {
        std::string quoted;
        for (char c : fileName) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        return "attachment; filename=\"" + quoted + "\"";
    }
    // Percent-encoded pieces, each a whole character's bytes, so that no segment splits a
    // character's escape.
    const std::string name = SanitizeUtf8(fileName);
    static const char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = std::min(Utf8SeqLen(static_cast<unsigned char>(name[i])), name.size() - i);
        std::string piece;
        for (std::size_t k = 0; k < n; ++k) {
            const auto c = static_cast<unsigned char>(name[i + k]);
            if (IsAttributeChar(c)) {
                piece += static_cast<char>(c);
            } else {
                piece += '%';
                piece += kHex[c >> 4];
                piece += kHex[c & 0xF];
            }
        }
        pieces.push_back(std::move(piece));
        i += n;
    }
    std::vector<std::string> segments(1);
    for (const std::string& piece : pieces) {
        // A three-byte character becomes 9 characters such as %E4%B8%AD: six fill 54, and a
        // seventh would make 63, over 60, so it opens a new segment.
        if (!segments.back().empty() && segments.back().size() + piece.size() > kFileNameSegment)
            segments.emplace_back();
        segments.back() += piece;
    }
    // A name that fits one segment uses the unnumbered form; numbers are needed only when there
    // are parts to put in order.
    if (segments.size() == 1)
        return "attachment;\r\n filename*=UTF-8''" + segments[0];
    std::string out = "attachment";
    for (std::size_t k = 0; k < segments.size(); ++k) {
        out += ";\r\n filename*" + std::to_string(k) + "*=";
        // The charset is declared once, in segment 0, and applies to the joined value.
        if (k == 0)
            out += "UTF-8''";
        out += segments[k];
    }
    return out;
}

}  // namespace torvane
