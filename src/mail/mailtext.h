// The texts of a mail to a company: the default template and its merge tags, the address check of
// the send window, the recipient list, and the header and body forms a message needs on the wire
// (charset, encoded subject, attachment file name). Pure functions; all text is UTF-8.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/company.h"

namespace torvane {

// The default mail template (the single row of table mailmb): subject and body.
struct MailTemplate {
    std::string subject;
    std::string body;
    bool operator==(const MailTemplate&) const = default;
};

// The merge tags: "COMPANY_NAME" stands for the company name, "LINKNAME" for the contact person.
inline constexpr char kCompanyNameTag[] = "COMPANY_NAME";
inline constexpr char kContactTag[] = "LINKNAME";

// Replaces every "COMPANY_NAME" by the company name, then every "LINKNAME" of that result by the
// contact person. The order is part of the contract: a company name that holds the text LINKNAME
// has it replaced by the contact person too, while a contact person holding COMPANY_NAME keeps it.
// Tags are case-sensitive; a text without tags comes back unchanged.
std::string ReplaceMergeTags(std::string_view text, std::string_view companyName, std::string_view contact);

// The template's subject and body with the tags replaced.
MailTemplate MergeTemplate(const MailTemplate& mailTemplate, std::string_view companyName,
                           std::string_view contact);
// The same with the name and contact person of a company record.
MailTemplate MergeTemplate(const MailTemplate& mailTemplate, const Company& company);

// The send window's address check: true when the text holds "@" and ".", and its first "." stands
// at least two characters after its first "@". It looks at the whole text, so a list of addresses
// passes when its first address does, and an address with a dot before its "@" fails.
bool CheckMailAddress(std::string_view address);

// The recipients of a recipient text. Entries are separated by commas; blanks around an entry are
// removed and empty entries dropped. Each entry is one address: "address" or "Name <address>". An
// entry is refused (badEntry, as it stands in the text) when it holds a control character (a line
// break could start another SMTP command), when the text outside its angle brackets holds an "@"
// ("a@x.cn <b@y.cn>" would otherwise reach only the address the reader does not see), or when its
// address is no envelope address (IsEnvelopeAddress).
struct RecipientList {
    std::vector<std::string> addresses;  // in the order given, once all entries are accepted
    std::string badEntry;                // the first entry refused; empty when none is
    bool ok() const { return badEntry.empty(); }
};
RecipientList ParseRecipients(std::string_view text);

// The text with its control characters written as escapes ("\r", "\n", "\t", "\x1b"), so that a
// message can name a refused entry on one line.
std::string VisibleControls(std::string_view text);

// True when the address can go into an SMTP command and a header line as it is: printable ASCII
// without blanks, quotes, angle brackets, commas or semicolons, with one "@" and text on both sides.
bool IsEnvelopeAddress(std::string_view address);

// Character set of a message's text.
enum class MailCharset { Gb2312, Utf8 };
// "gb2312" or "UTF-8", as a MIME charset parameter.
const char* CharsetName(MailCharset charset);

// The text in GB2312 (EUC-CN), or nullopt when a character lies outside GB2312 (or the text is not
// valid UTF-8). Never puts "?" in place of a character.
std::optional<std::string> EncodeGb2312(std::string_view utf8);

// gb2312 when every character of every text is in GB2312, else UTF-8: a message carries one
// charset, and falls back to UTF-8 rather than lose a character.
MailCharset ChooseCharset(std::initializer_list<std::string_view> texts);

// The text's bytes in the charset. For gb2312 the text must fit (ChooseCharset said so); a text
// that does not comes back as UTF-8.
std::string EncodeText(std::string_view utf8, MailCharset charset);

// The text with every line ending ("\n", "\r\n" or a lone "\r") written as "\r\n", the canonical
// form of a text body.
std::string ToCrlf(std::string_view text);

// The value of a Subject header. Control characters (line breaks included) become blanks, so the
// value always stays one header. Printable ASCII of at most 70 characters without "=?" is kept as
// it is; anything else becomes RFC 2047 encoded words ("=?gb2312?B?...?=" or "=?UTF-8?B?...?=") of
// at most 75 characters, never splitting a character, each on its own folded line.
std::string EncodeHeaderText(std::string_view utf8, MailCharset charset);

// The value of an attachment's Content-Disposition header for the file name: attachment;
// filename="name" for a name of printable ASCII (quotes and backslashes escaped); any other name is
// written in UTF-8, percent-encoded per RFC 2231 (filename*=UTF-8''...), split into numbered
// continuations on folded lines so that no line grows long.
std::string AttachmentDisposition(std::string_view fileName);

}  // namespace torvane
