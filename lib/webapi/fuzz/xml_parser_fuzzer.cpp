// Parses any input as an XML document in two pieces, uses the whole tree
// through the model's accessors and writes it again. With UTF-8 kept, what
// parsed must write as text that parses again, and printed text is stable
// from the second print on (line ends and attribute white space are
// normalised by the first parse of printed text).
//
// The first byte picks the options, the second the split point; the rest is
// the document.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlParser.h"
#include "zor/webapi/XmlWriter.h"

using namespace zor::webapi;

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Options {
    bool keepUtf8;
    bool skipWhitespace;
    bool canonical;
    bool attributesOnNewLine;
    bool apostrophe;
    bool emptyElementTags;
};

struct Parsed {
    std::shared_ptr<XmlDocument> document;
    bool error;
};

Parsed Parse(const std::string& text, std::size_t split, const Options& options) {
    XmlParser parser;
    parser.m_keepUtf8 = options.keepUtf8;
    parser.m_skipWhitespaceText = options.skipWhitespace;
    parser.startParsing();
    split = split < text.size() ? split : text.size();
    parser.continueParsing(text.data(), split);
    parser.continueParsing(text.data() + split, text.size() - split);
    parser.stopParsing();
    check(parser.m_document != nullptr);
    check(parser.m_error == (parser.m_errorLine >= 1));
    check(parser.m_error == !parser.m_errorMessage.empty());
    return {parser.m_document, parser.m_error};
}

std::string Write(const std::shared_ptr<XmlDocument>& document, const Options& options) {
    XmlStringWriter writer;
    if (options.canonical) {
        writer.setCanonicalizerFormatting();
    }
    writer.m_attributesOnNewLine = options.attributesOnNewLine;
    writer.m_quote = options.apostrophe ? '\'' : '"';
    writer.m_emptyElementTags = options.emptyElementTags;
    writer.m_utf8 = options.keepUtf8;
    writer.write(document);
    return writer.m_string;
}

// expat's Latin-1 table takes U+00AA, U+00B5 and U+00BA as name characters,
// its UTF-8 tables (and XML 1.0) do not: a name read from a Latin-1 document
// can hold one, and the same name written as UTF-8 does not parse.
bool OnlyLatin1Takes(const std::string& name) {
    for (const char* bad : {"\xC2\xAA", "\xC2\xB5", "\xC2\xBA"}) {
        if (name.find(bad) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool OnlyLatin1Takes(const XmlQName& name) {
    return OnlyLatin1Takes(name.m_localName) ||
           (name.m_namespace != nullptr && OnlyLatin1Takes(name.m_namespace->m_prefix));
}

// Walks the tree by every way the model offers and checks that they agree.
// Tells whether a name holds a character only expat's Latin-1 reading takes.
bool UseTree(const std::shared_ptr<XmlDocument>& document) {
    const XmlNode* rootNode = document->m_rootElement.get();
    if (rootNode == nullptr) {
        return false;
    }
    const XmlElement* root = rootNode->asElement();
    check(root != nullptr && root->m_parent == nullptr);
    const XmlQName& rootName = *root->m_name;
    const XmlNamespace ns("", rootName.m_namespace ? rootName.m_namespace->m_uri : "");

    std::vector<std::shared_ptr<XmlNode>> all;
    document->getElements(all, false, ns, rootName.m_localName);
    std::vector<std::shared_ptr<XmlNode>> matching;
    document->getElements(matching, true, ns, rootName.m_localName);
    check(!matching.empty() && matching[0].get() == root && matching.size() <= all.size());

    // Links and names of every element.
    std::vector<const XmlElement*> stack{root};
    std::size_t elements = 0;
    bool latin1Names = false;
    while (!stack.empty()) {
        const XmlElement* element = stack.back();
        stack.pop_back();
        ++elements;
        check(element->m_document == document.get());
        latin1Names = latin1Names || OnlyLatin1Takes(*element->m_name);
        for (const auto& declared : element->m_namespaces) {
            latin1Names = latin1Names || OnlyLatin1Takes(declared->m_prefix);
        }
        for (const auto& attribute : element->m_attributes) {
            check(attribute->m_element == element);
            latin1Names = latin1Names || OnlyLatin1Takes(*attribute->m_name);
            const XmlNamespace attributeNs(
                "", attribute->m_name->m_namespace ? attribute->m_name->m_namespace->m_uri : "");
            check(element->getAttribute(true, attributeNs, attribute->m_name->m_localName) !=
                  nullptr);
        }
        for (const auto& child : element->m_children) {
            check(child->m_parent == element);
            if (const XmlElement* childElement = child->asElement()) {
                stack.push_back(childElement);
            } else {
                check(child->asText() != nullptr);
            }
        }
        getText(element, true);
        MatchOnlyChild(element, rootName.m_localName);
    }
    check(elements >= all.size());

    // findNext over the matches below the root skips the subtrees of earlier
    // matches, so it meets a subsequence of what getElements lists.
    std::size_t next = 1;
    for (const XmlElement* e = findChildRecursive(root, ns, rootName.m_localName); e != nullptr;
         e = findNext(root, e, ns, rootName.m_localName, true)) {
        while (next < matching.size() && matching[next].get() != e) {
            ++next;
        }
        check(next < matching.size());
        ++next;
    }
    hasChild(root, ns, rootName.m_localName);

    // A copy in another document has the same shape.
    auto other = std::make_shared<XmlDocument>();
    other->setRootElement(other->createCopy(root));
    std::vector<std::shared_ptr<XmlNode>> copied;
    other->getElements(copied, false, ns, rootName.m_localName);
    check(copied.size() == all.size());
    return latin1Names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kMaxInput) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const Options options{(flags & 1) != 0, (flags & 2) != 0,  (flags & 4) != 0,
                          (flags & 8) != 0, (flags & 16) != 0, (flags & 32) == 0};
    const std::size_t split = data[1] * (size / 256 + 1);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    Parsed parsed = Parse(text, split, options);
    const bool latin1Names = UseTree(parsed.document);
    const std::string first = Write(parsed.document, options);
    if (parsed.error || !options.keepUtf8 || latin1Names) {
        // Partial trees, Latin-1 trees (whose names may hold bytes that are
        // no UTF-8) and names only expat's Latin-1 reading takes print too,
        // but need not parse again.
        return 0;
    }

    Parsed again = Parse(first, first.size() / 2, options);
    check(!again.error);
    UseTree(again.document);
    const std::string second = Write(again.document, options);
    Parsed third = Parse(second, 0, options);
    check(!third.error);
    check(Write(third.document, options) == second);
    return 0;
}
