/*
 * Runs the static helpers of RemoteDialServiceImpl and its request handling against tables of
 * inputs and expected results. The helper tests turn JSON values, query strings, request targets
 * and text into results that are compared directly. The last test crosses a table of callers with
 * a table of routes and hands HttpRequest values straight to respond(), so no socket is involved.
 * It counts dials through the callback given to the handler, which shows whether a request had an
 * effect as well as what it answered.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "Core/WebService/RemoteDialServiceImpl.h"

namespace orvo::web {
namespace {

// Scalars become text, with booleans as "1" and "0". Null, undefined, arrays and objects all
// collapse to the empty string, so a caller can't tell them from an empty JSON string.
TEST(RemoteDialServiceImplTest, SafeStringOfEachJsonKind) {
    const struct {
        QJsonValue value;
        QString text;
    } cases[] = {
        {QJsonValue(QJsonValue::Undefined), ""},
        {QJsonValue(QStringLiteral("room 1")), "room 1"},
        {QJsonValue(QString()), ""},
        {QJsonValue(1234), "1234"},
        {QJsonValue(-7), "-7"},
        {QJsonValue(1.5), "1.5"},
        {QJsonValue(0.1), "0.1"},
        {QJsonValue(true), "1"},
        {QJsonValue(false), "0"},
        {QJsonValue(QJsonValue::Null), ""},
        {QJsonValue(QJsonArray{1, 2}), ""},
        {QJsonValue(QJsonObject{{"a", 1}}), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoteDialServiceImpl::safeStringFromObject(c.value), c.text)
            << c.text.toStdString();
    }
}

// A later duplicate replaces the earlier value, and a later value that can't be decoded removes
// it: "room=1&room=%zz" leaves no room at all. A lone %C3 counts as undecodable because it is an
// incomplete UTF-8 sequence. Values end at a second "=", "+" stays a plus, and keys are compared
// without decoding or case folding.
TEST(RemoteDialServiceImplTest, QueryPieces) {
    using Map = std::map<QString, QString>;
    const struct {
        const char* query;
        Map values;
    } cases[] = {
        {"", {}},
        {"room=1&host=h", {{"room", "1"}, {"host", "h"}}},
        {"room=1&room=2", {{"room", "2"}}},
        {"room=a%20b", {{"room", "a b"}}},
        {"room=a+b", {{"room", "a+b"}}},
        {"room=a=b=c", {{"room", "a"}}},
        {"room", {}},
        {"room=", {{"room", ""}}},
        {"room=1&&x", {{"room", "1"}}},
        {"room=1&room=%zz", {}},
        {"room=1&room=%", {}},
        {"room=1&room=%C3", {}},
        {"room=%C3%A9", {{"room", QString::fromUtf8("\xC3\xA9")}}},
        {"=v&k=1", {{"", "v"}, {"k", "1"}}},
        {"Room=1", {{"Room", "1"}}},
        {"r%6Fom=1", {{"r%6Fom", "1"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoteDialServiceImpl::parseQuery(c.query), c.values) << c.query;
    }
}

// The query is ignored, one trailing slash is tolerated and escapes are decoded first, so "%4Fpen"
// matches "Open". The comparison is case-sensitive.
TEST(RemoteDialServiceImplTest, OpenPathForms) {
    const struct {
        const char* target;
        bool open;
    } cases[] = {
        {"/Zelvane/Orvo/RemoteDial/Open", true},
        {"/Zelvane/Orvo/RemoteDial/Open/", true},
        {"/Zelvane/Orvo/RemoteDial/Open?room=1", true},
        {"/Zelvane/Orvo/RemoteDial/%4Fpen", true},
        {"/Zelvane/Orvo/RemoteDial/Open//", false},
        {"/Zelvane/Orvo/RemoteDial/open", false},
        {"/Zelvane/Orvo/RemoteDial/Dial", false},
        {"/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoteDialServiceImpl::isOpenPath(c.target), c.open) << c.target;
    }
}

TEST(RemoteDialServiceImplTest, ControlCharactersDropped) {
    // The bytes C2 85 are U+0085, a control character outside ASCII. The literal is split after
    // \x85 because the following "c" would otherwise be read as another hex digit.
    EXPECT_EQ(RemoteDialServiceImpl::withoutControls(QString::fromUtf8("a\r\nb\x01\x7f\xC2\x85"
                                                                       "c\t")),
              QStringLiteral("abc"));
    // Spaces and accented letters must survive; the filter may not simply drop non-ASCII text.
    EXPECT_EQ(RemoteDialServiceImpl::withoutControls(QString::fromUtf8("R\xC3\xA9union 1")),
              QString::fromUtf8("R\xC3\xA9union 1"));
}

// Who may call: the answer status for each kind of caller, on every route.
TEST(RemoteDialServiceImplTest, CallerTable) {
    // Entries are whole origins without a trailing slash. An Origin header has to equal one
    // exactly, as the "origin with path" case shows.
    const QStringList allowed{"http://127.0.0.2:8000", "https://portal.example"};
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // The rows fix the precedence of the headers: Origin decides before Referer, and an allowed
    // Referer outweighs a cross-site Sec-Fetch-Site. An allowed Referer alone lets the call
    // through but yields no Access-Control-Allow-Origin.
    const struct {
        const char* name;
        Headers headers;
        int status;  // 0: answered normally
        const char* allowOrigin;
    } cases[] = {
        {"no origin (local program)", {}, 0, ""},
        {"allowed origin", {{"origin", "http://127.0.0.2:8000"}}, 0, "http://127.0.0.2:8000"},
        {"second allowed origin",
         {{"origin", "https://portal.example"}},
         0,
         "https://portal.example"},
        {"other origin", {{"origin", "http://127.0.0.3:8000"}}, 403, ""},
        {"origin with path", {{"origin", "http://127.0.0.2:8000/"}}, 403, ""},
        {"null origin", {{"origin", "null"}}, 403, ""},
        {"other origin, allowed referer",
         {{"origin", "http://evil.test"}, {"referer", "http://127.0.0.2:8000/a"}},
         403,
         ""},
        {"allowed referer", {{"referer", "http://127.0.0.2:8000/page.html?x"}}, 0, ""},
        {"other referer", {{"referer", "http://127.0.0.3:8000/page.html"}}, 403, ""},
        {"garbage referer", {{"referer", "::"}}, 403, ""},
        {"cross-site fetch", {{"sec-fetch-site", "cross-site"}}, 403, ""},
        {"same-site fetch", {{"sec-fetch-site", "same-site"}}, 403, ""},
        {"typed address", {{"sec-fetch-site", "none"}}, 0, ""},
        {"same origin", {{"sec-fetch-site", "same-origin"}}, 0, ""},
        {"allowed referer, cross-site",
         {{"referer", "http://127.0.0.2:8000/"}, {"sec-fetch-site", "cross-site"}},
         0,
         ""},
    };
    // The preflight route answers 200 without dialling. The POST route carries the room in its
    // JSON body and the GET route in its query.
    const struct {
        const char* method;
        const char* target;
        const char* body;
        int status;
        bool dials;
    } routes[] = {
        {"OPTIONS", kRemoteDialPath, "", 200, false},
        {"POST", kRemoteDialPath, R"({"room":"1"})", 200, true},
        {"GET", "/Zelvane/Orvo/RemoteDial/Open?room=1", "", 200, true},
    };
    for (const auto& route : routes) {
        for (const auto& c : cases) {
            int dials = 0;
            // A new handler and counter for each pair keep one case's dial from being counted in
            // another.
            RemoteDialServiceImpl handler(allowed, [&dials](const RemoteDialValues&) { ++dials; });
            HttpRequest request{route.method, route.target, c.headers, route.body};
            ASSERT_TRUE(handler.supportsMethod(request.method, request.target));
            const auto response = handler.respond(request);
            ASSERT_TRUE(response) << route.method << " " << c.name;
            // A nonzero caller status overrides the route's own; 0 falls back to it, so "typed
            // address" on GET expects 200.
            const int status = c.status ? c.status : route.status;
            EXPECT_EQ(response->status, status) << route.method << " " << c.name;
            // A refused caller must cause no dial, even on a route that dials.
            EXPECT_EQ(dials, status == 200 && route.dials ? 1 : 0) << route.method << " " << c.name;
            std::string allowOrigin;
            // With no such header the string stays empty, which is what rows with an empty
            // allowOrigin expect.
            for (const auto& [field, value] : response->headers) {
                if (field == "Access-Control-Allow-Origin") {
                    allowOrigin = value;
                }
            }
            EXPECT_EQ(allowOrigin, c.allowOrigin) << route.method << " " << c.name;
            // A refusal carries neither body nor headers, so the calling page learns nothing
            // beyond the status.
            if (status == 403) {
                EXPECT_TRUE(response->body.empty() && response->headers.empty());
            }
        }
    }
}

}  // namespace
}  // namespace orvo::web
