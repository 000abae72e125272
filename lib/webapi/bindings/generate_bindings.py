#!/usr/bin/env python3
"""Writes the C++ binding classes of one vocabulary description (.bind file).

A description names the target namespace and the vocabulary's global
elements and types:

    namespace <URI>        "namespace <URI> shared" when another description of
                           the same URI defines the namespace constant
    extension <p> <URI>    a second namespace whose elements are written
                           "<p>:<element>"; its constant is k<P>Namespace
    import <p> <Stem>      the description <Stem>.bind of the same folder: its
                           elements are written "<p>:<element>" and its types
                           and enums are named "<p>:<Type>"; the classes and
                           the namespace constant are the ones generated from it
    enum <Name>            followed by indented value texts, in number order;
                           "<text>=<number>" places a value at that number and
                           the next ones follow it; "enum <Name> other" reads
                           any other token (ASCII letters, digits, "-", "_",
                           ".") as the number -1, which cannot be written
    document <Element>     followed by indented properties of its element
    type <Name>            a named complex type, followed by indented properties;
                           "type <Name> text" has text content besides them

A property line is "<element> <type>" with type one of string, boolean,
integer, any, or a type or enum of the same or an imported description; a trailing "*"
makes it repeated. "@<attribute> <type>" is an unqualified attribute of a
simple type, "@<p>:<attribute> <type>" one in the extension namespace <p>.
Properties keep the declared order. Hyphenated element and
document names get camel-case accessors and classes ("conf-uris" ->
getConfUris, document "conference-info" -> ConferenceInfoDocument).

Usage: generate_bindings.py <input.bind> <header out> <header as included> <source out>
"""

import re
import sys
from pathlib import Path

SIMPLE = {
    "string": ("xmlbeansxx::XmlString", "std::string", "const std::string&",
               "getStringValue", "setStringValue"),
    "boolean": ("xmlbeansxx::XmlBoolean", "bool", "bool", "getBooleanValue",
                "setBooleanValue"),
    "integer": ("xmlbeansxx::XmlInteger", "unsigned long", "unsigned long",
                "getMpzValue", "setMpzValue"),
}


class DescriptionError(Exception):
    pass


# The types of the description being written that have text content.
TEXT_TYPES = set()
IMPORTS = {}


def upper_first(name):
    return name[:1].upper() + name[1:]


def enum_constant(text):
    """"CreateConference" -> EV_CREATE_CONFERENCE."""
    out = []
    for i, ch in enumerate(text):
        if i > 0 and ch.isupper():
            out.append("_")
        out.append(ch.upper())
    return "EV_" + "".join(out)


def camel_word(word):
    """A hyphenated word in lower camel case; a hyphen before digits is dropped."""
    parts = word.split("-")
    out = parts[0]
    for p in parts[1:]:
        out += p if p[:1].isdigit() else upper_first(p)
    return out


def cpp_namespace(uri):
    """The namespace of a schema's classes, from its target namespace."""
    urn = re.fullmatch(r"urn:([A-Za-z0-9][A-Za-z0-9-]*):(\S+)", uri)
    m = re.fullmatch(r"[a-zA-Z][a-zA-Z0-9+.-]*://([^/:]+)(?::\d+)?(/.*)?", uri)
    if urn:
        # urn:schema:A.B.2010 -> urn::schema::A::B::x2010
        labels = ["urn", urn.group(1)]
        segments = [s for s in re.split(r"[:.]", urn.group(2)) if s]
    elif m:
        labels = [l for l in reversed(m.group(1).split(".")) if l != "www"]
        segments = [s for s in (m.group(2) or "").split("/") if s]
    else:
        raise DescriptionError("not an absolute URI: " + uri)
    names = []
    for word in labels + segments:
        if word == "namespace":
            names.append("NS")
            continue
        name = camel_word(word)
        if name[:1].isdigit():
            name = "x" + name
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
            raise DescriptionError("no C++ name for '%s' in %s" % (word, uri))
        names.append(name)
    return "::".join(names)


class Prop:
    def __init__(self, element, type_name, repeated, attribute=False):
        self.prefix, _, self.element = element.rpartition(":")
        self.type = type_name
        self.repeated = repeated
        self.attribute = attribute
        self.accessor = upper_first(camel_word(self.element))


def extension_constant(prefix):
    return "k%sNamespace" % upper_first(camel_word(prefix))


class Decl:
    def __init__(self, kind, name, line):
        self.kind = kind  # "enum", "document", "type"
        self.element = name  # a document's root element
        self.name = upper_first(camel_word(name)) if kind == "document" else name
        self.line = line
        self.props = []
        self.values = []
        self.numbers = []  # the number of each value
        self.other = False  # enum: other tokens read as -1
        self.text = False  # type: text content besides the properties
        self.positioned = False  # enum: a value was given its number


def parse_description(path):
    namespace = None
    shared = False
    extensions = {}
    imports = {}
    decls = []
    current = None
    for number, raw in enumerate(Path(path).read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].rstrip()
        if not line.strip():
            continue
        where = "%s:%d" % (path, number)
        words = line.split()
        if not line[0].isspace():
            current = None
            if words[0] == "namespace" and len(words) == 2:
                namespace = words[1]
            elif words[0] == "namespace" and len(words) == 3 and words[2] == "shared":
                namespace = words[1]
                shared = True
            elif words[0] == "extension" and len(words) == 3:
                if not re.fullmatch(r"[a-z][a-z0-9]*", words[1]) or words[1] in extensions:
                    raise DescriptionError(where + ": bad prefix " + words[1])
                extensions[words[1]] = words[2]
            elif words[0] == "import" and len(words) == 3:
                if not re.fullmatch(r"[a-z][a-z0-9]*", words[1]) or words[1] in extensions or (
                        words[1] in imports) or not re.fullmatch(r"[A-Za-z0-9_]+", words[2]):
                    raise DescriptionError(where + ": bad import " + " ".join(words[1:]))
                imports[words[1]] = Import(Path(path).parent / (words[2] + ".bind"))
            elif words[0] in ("enum", "document", "type") and (
                    len(words) == 2 or (len(words) == 3 and (words[0], words[2]) in (
                        ("enum", "other"), ("type", "text")))):
                if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", words[1]) and not (
                        words[0] == "document" and re.fullmatch(r"[A-Za-z][A-Za-z0-9-]*", words[1])):
                    raise DescriptionError(where + ": bad name " + words[1])
                current = Decl(words[0], words[1], where)
                current.other = words[2:] == ["other"]
                current.text = words[2:] == ["text"]
                decls.append(current)
            else:
                raise DescriptionError(where + ": cannot read '%s'" % line)
        elif current is None:
            raise DescriptionError(where + ": indented line outside a declaration")
        elif current.kind == "enum":
            for word in words:
                text, eq, number = word.partition("=")
                if eq:
                    if not number.isdigit():
                        raise DescriptionError(where + ": bad number in " + word)
                    value = int(number)
                    current.positioned = True
                else:
                    value = current.numbers[-1] + 1 if current.numbers else 0
                if current.numbers and value <= current.numbers[-1]:
                    raise DescriptionError(where + ": numbers must grow at " + word)
                current.values.append(text)
                current.numbers.append(value)
        else:
            if len(words) != 2:
                raise DescriptionError(where + ": expected '<element> <type>'")
            element, type_name = words
            attribute = element.startswith("@")
            element = element.lstrip("@")
            repeated = type_name.endswith("*")
            if attribute and (repeated or type_name not in SIMPLE):
                raise DescriptionError(where + ": an attribute has one simple value")
            prop = Prop(element, type_name.rstrip("*"), repeated, attribute)
            if prop.prefix and prop.prefix not in extensions and prop.prefix not in imports:
                raise DescriptionError(where + ": unknown prefix in " + element)
            current.props.append(prop)
    if not namespace:
        raise DescriptionError(path + ": the namespace is required")
    names = {d.name for d in decls}
    kinds = {d.name: d.kind for d in decls}
    for d in decls:
        seen = set()
        for p in d.props:
            if ":" in p.type:
                prefix, _, name = p.type.partition(":")
                if prefix not in imports or name not in imports[prefix].kinds:
                    raise DescriptionError("%s: unknown type %s" % (d.line, p.type))
                p.type = "::%s::%s" % (imports[prefix].ns, name)
                kinds[p.type] = imports[prefix].kinds[name]
                if name in imports[prefix].text:
                    TEXT_TYPES.add(p.type)
            if p.type not in SIMPLE and p.type != "any" and kinds.get(p.type) not in (
                    "enum", "type"):
                raise DescriptionError("%s: unknown type %s" % (d.line, p.type))
            if p.type == "any" and not p.repeated:
                raise DescriptionError("%s: a wildcard is repeated" % d.line)
            if p.accessor in seen:
                raise DescriptionError("%s: two properties named %s" % (d.line, p.accessor))
            seen.add(p.accessor)
        if d.kind == "document" and d.name + "Document" in names:
            raise DescriptionError("%s: name taken" % d.line)
        if d.text and "StringValue" in seen:
            raise DescriptionError("%s: StringValue is the text's accessor" % d.line)
    return namespace, shared, extensions, imports, decls, kinds


class Import:
    """The names a description takes from another one."""

    def __init__(self, path):
        uri, _, _, _, decls, kinds = parse_description(str(path))
        self.stem = path.stem
        self.ns = cpp_namespace(uri)
        self.kinds = {d.name: d.kind for d in decls if d.kind != "document"}
        self.text = {d.name for d in decls if d.text}


def class_name(d):
    if d.kind == "document":
        return d.name + "Document"
    return d.name


def element_class(d):
    return d.name + "Document_" + d.name


def value_type(p, kinds):
    """(class in C++, getter result, setter argument) of a property's values."""
    if p.type in SIMPLE:
        return SIMPLE[p.type][1], SIMPLE[p.type][2]
    if p.type == "any":
        return "xmlbeansxx::XmlObject", "const xmlbeansxx::XmlObject&"
    if kinds[p.type] == "enum":
        return "int", "int"
    return p.type, "const %s&" % p.type


def declare_names(props, root=None):
    lines = ["    struct Names {"]
    if root:
        lines.append("        static const xmlbeansxx::QName %s;" % upper_first(root))
    for p in props:
        lines.append("        static const xmlbeansxx::QName %s;" % p.accessor)
    lines.append("    };")
    return lines


def declare_accessors(cls, props, kinds):
    lines = []
    for p in props:
        result, argument = value_type(p, kinds)
        if p.repeated:
            lines.append("    std::vector<%s> get%sArray() const;" % (result, p.accessor))
            lines.append("    %s& add%s(%s value);" % (cls, p.accessor, argument))
        else:
            lines.append("    %s get%s() const;" % (result, p.accessor))
            lines.append("    %s& set%s(%s value);" % (cls, p.accessor, argument))
    return lines


def declare_factory(cls):
    return [
        "    struct Factory {",
        "        static %s newInstance();" % cls,
        "        static std::shared_ptr<xmlbeansxx::XmlObject> newInstanceXmlObject();",
        "        static %s parse(const std::string& text);" % cls,
        "    };",
    ]


def declare_complex(cls, props, kinds, comment, text=False):
    out = ["// %s" % comment,
           "class %s : public xmlbeansxx::XmlObject {" % cls, "public:"]
    out += declare_names(props)
    out += ["",
            "    %s();" % cls,
            "    explicit %s(const xmlbeansxx::XmlObject& other);" % cls,
            "    void setXmlObject(const xmlbeansxx::XmlObject& other) override;"]
    if text:
        out += ["",
                "    // The element's text (its text children joined).",
                "    std::string getStringValue() const;",
                "    %s& setStringValue(const std::string& value);" % cls]
    accessors = declare_accessors(cls, props, kinds)
    if accessors:
        out += [""] + accessors
    out += [""] + declare_factory(cls) + ["};", ""]
    return out


def declare_document(d):
    cls, elem = class_name(d), element_class(d)
    out = ["// A document whose root element is \"%s\"." % d.element,
           "class %s : public xmlbeansxx::XmlObjectDocument {" % cls, "public:"]
    out += declare_names([], d.name)
    out += ["",
            "    %s();" % cls,
            "    explicit %s(const xmlbeansxx::XmlObject& other);" % cls,
            "    void setXmlObject(const xmlbeansxx::XmlObject& other) override;",
            "",
            "    %s get%s() const;" % (elem, upper_first(d.name)),
            "    %s& set%s(const %s& value);" % (cls, upper_first(d.name), elem),
            ""]
    out += declare_factory(cls) + ["};", ""]
    return out


def declare_enum(d):
    # Positioned or open enumerations have no default value and look values
    # up by number; the plain ones keep their original text.
    open_form = d.positioned or d.other
    cls = d.name
    if open_form:
        out = ["// The values of %s, a restriction of xs:string, at their numbers" % cls,
               "// in the schema's enumeration."]
    else:
        out = ["// The values of %s, a restriction of xs:string." % cls]
    out += ["class %s : public xmlbeansxx::XmlString {" % cls, "public:",
            "    class Enum {",
            "    public:"]
    if not open_form:
        out += ["        // There is no default value: always throws.",
                "        Enum();"]
    out += ["        Enum(std::string text, int value);",
            "",
            "        const std::string& toString() const noexcept { return m_text; }",
            "        operator int() const noexcept { return m_value; }",
            "",
            "        // XmlIllegalValueException for a number or text outside the table;",
            "        // texts compare byte for byte" +
            (", and another token gives OTHER (-1)." if d.other else "."),
            "        static const Enum& forInt(int value);",
            "        static const Enum& forString(const std::string& text);",
            ""]
    for v in d.values:
        out.append("        static const Enum %s;" % enum_constant(v))
    if d.other:
        out.append("        static const Enum OTHER;")
    out += ["        static const Enum* const table[%d];" % len(d.values),
            "",
            "    private:",
            "        std::string m_text;",
            "        int m_value = 0;",
            "    };",
            "",
            "    struct Names {};",
            "",
            "    %s();" % cls,
            "    explicit %s(const xmlbeansxx::XmlObject& other);" % cls,
            "    explicit %s(const std::string& text);" % cls,
            "    explicit %s(const xmlbeansxx::XmlAnySimpleType& value);" % cls,
            "    void setXmlObject(const xmlbeansxx::XmlObject& other) override;",
            "",
            "    int getEnumValue() const;",
            "    void setEnumValue(int value);",
            "    operator Enum() const;",
            "",
            "    // \"{namespace}%s\", the type named in exceptions." % cls,
            "    static const std::string& typeText();",
            ""]
    out += declare_factory(cls) + ["};", ""]
    return out


def define_names(cls, props, root=None):
    out = []
    if root:
        out.append("const xmlbeansxx::QName %s::Names::%s = xmlbeansxx::QName::store(kNamespace, \"%s\");"
                   % (cls, upper_first(camel_word(root)), root))
    for p in props:
        if p.prefix in IMPORTS:
            space = "::%s::kNamespace" % IMPORTS[p.prefix].ns
        elif p.prefix:
            space = extension_constant(p.prefix)
        else:
            space = '""' if p.attribute else "kNamespace"
        out.append("const xmlbeansxx::QName %s::Names::%s = xmlbeansxx::QName::store(%s, \"%s\");"
                   % (cls, p.accessor, space, p.element))
    return out


def define_factory(cls, full, parse_body):
    return [
        "%s %s::Factory::newInstance() {" % (cls, cls),
        "    %s object;" % cls,
        "    object.createContents();",
        "    return object;",
        "}",
        "",
        "std::shared_ptr<xmlbeansxx::XmlObject> %s::Factory::newInstanceXmlObject() {" % cls,
        "    return std::make_shared<%s>();" % cls,
        "}",
        "",
        "%s %s::Factory::parse(const std::string& text) {" % (cls, cls),
    ] + ["    " + l for l in parse_body] + ["}", ""]


def define_accessors(cls, props, kinds, full_names):
    out = []
    for p in props:
        name = "Names::" + p.accessor
        result, argument = value_type(p, kinds)
        if p.attribute:
            out += define_attribute(cls, p, name, result, argument)
            continue
        if p.type in TEXT_TYPES and not p.repeated:
            out += define_text_element(cls, p, name)
            continue
        if p.type in SIMPLE:
            runtime, _, _, getter, setter = SIMPLE[p.type]
            read = "%s(item).%s()" % (runtime, getter)
            make = ["%s item;" % runtime, "item.%s(value);" % setter]
        elif p.type == "any":
            read = "item"
            make = None
        elif kinds[p.type] == "enum":
            read = "%s(item).getEnumValue()" % p.type
            make = ["%s item;" % p.type,
                    "item.setStringValue(%s::Enum::forInt(value).toString());" % p.type]
        else:
            read = "%s(item)" % p.type
            make = None
        if p.repeated:
            out += ["std::vector<%s> %s::get%sArray() const {" % (result, cls, p.accessor),
                    "    std::vector<%s> values;" % result,
                    "    for (const xmlbeansxx::XmlObject& item : xmlbeansxx::Walker::getElemArray(*this, %s)) {" % name,
                    "        values.push_back(%s);" % read,
                    "    }",
                    "    return values;",
                    "}",
                    "",
                    "%s& %s::add%s(%s value) {" % (cls, cls, p.accessor, argument)]
            if make:
                out += ["    " + l for l in make]
                out.append("    xmlbeansxx::Walker::appendElem(*this, %s, item);" % name)
            else:
                out.append("    xmlbeansxx::Walker::appendElem(*this, %s, value);" % name)
        else:
            out += ["%s %s::get%s() const {" % (result, cls, p.accessor),
                    "    const xmlbeansxx::XmlObject item = xmlbeansxx::Walker::getElem(*this, %s, 0);" % name,
                    "    return %s;" % read,
                    "}",
                    "",
                    "%s& %s::set%s(%s value) {" % (cls, cls, p.accessor, argument)]
            if make:
                out += ["    " + l for l in make]
                out.append("    xmlbeansxx::Walker::setElem(*this, %s, item, 0);" % name)
            else:
                out.append("    xmlbeansxx::Walker::setElem(*this, %s, value, 0);" % name)
        out += ["    return *this;", "}", ""]
    return out


def define_attribute(cls, p, name, result, argument):
    runtime, _, _, getter, setter = SIMPLE[p.type]
    return ["%s %s::get%s() const {" % (result, cls, p.accessor),
            "    if (!hasContents()) {",
            "        return %s().%s();" % (runtime, getter) if p.type == "string" else
            "        return %s(xmlbeansxx::XmlObject()).%s();" % (runtime, getter),
            "    }",
            "    return %s(xmlbeansxx::Walker::getAttr(*this, %s)).%s();" % (runtime, name, getter),
            "}",
            "",
            "%s& %s::set%s(%s value) {" % (cls, cls, p.accessor, argument),
            "    %s item;" % runtime,
            "    item.%s(value);" % setter,
            "    xmlbeansxx::Walker::setAttr(*this, %s, item.getSimpleContent());" % name,
            "    return *this;",
            "}",
            ""]


def define_text_element(cls, p, name):
    # A child with text content comes back from getElem as its text alone;
    # getElemArray keeps its element, and so its attributes.
    return ["%s %s::get%s() const {" % (p.type, cls, p.accessor),
            "    if (hasContents()) {",
            "        const std::vector<xmlbeansxx::XmlObject> items = xmlbeansxx::Walker::getElemArray(*this, %s);" % name,
            "        if (!items.empty()) {",
            "            return %s(items.front());" % p.type,
            "        }",
            "    }",
            "    return %s(xmlbeansxx::Walker::getElem(*this, %s, 0));" % (p.type, name),
            "}",
            "",
            "%s& %s::set%s(const %s& value) {" % (cls, cls, p.accessor, p.type),
            "    xmlbeansxx::Walker::setElem(*this, %s, value, 0);" % name,
            "    return *this;",
            "}",
            ""]


def define_text(cls):
    return ["std::string %s::getStringValue() const {" % cls,
            "    const zor::webapi::XmlElement* element = getElement();",
            "    if (element == nullptr) {",
            "        return getSimpleContent();",
            "    }",
            "    std::string text;",
            "    for (const auto& child : element->m_children) {",
            "        if (const zor::webapi::XmlText* part = child ? child->asText() : nullptr) {",
            "            text += part->m_text;",
            "        }",
            "    }",
            "    return text;",
            "}",
            "",
            "%s& %s::setStringValue(const std::string& value) {" % (cls, cls),
            "    zor::webapi::XmlElement* element = getElement();",
            "    if (element == nullptr) {",
            "        setSimpleContent(value);",
            "        return *this;",
            "    }",
            "    element->clearChildren();",
            "    element->add(std::shared_ptr<zor::webapi::XmlNode>(std::make_shared<zor::webapi::XmlText>(value)));",
            "    return *this;",
            "}",
            ""]


def define_complex(cls, full, props, kinds, fresh_element, full_names, text=False):
    out = define_names(cls, props)
    out.append("")
    if fresh_element:
        out += ["%s::%s() : xmlbeansxx::XmlObject(xmlbeansxx::XmlObject::NoInit{}) {" % (cls, cls),
                "    DefaultInit(xmlbeansxx::QName::store(kNamespace, \"%s\"));" % fresh_element,
                "}"]
    else:
        out.append("%s::%s() = default;" % (cls, cls))
    out += ["",
            # The node is other's: no element of its own is made first.
            "%s::%s(const xmlbeansxx::XmlObject& other)" % (cls, cls),
            "    : xmlbeansxx::XmlObject(xmlbeansxx::XmlObject::NoInit{}) {",
            "    xmlbeansxx::XmlObject::_setXmlObject(other, false, \"%s\");" % full,
            "}",
            "",
            "void %s::setXmlObject(const xmlbeansxx::XmlObject& other) {" % cls,
            "    _setXmlObject(other, false, \"%s\");" % full,
            "}",
            ""]
    if text:
        out += define_text(cls)
    out += define_accessors(cls, props, kinds, full_names)
    out += define_factory(cls, full, [
        "const xmlbeansxx::XmlObjectDocument parsed = xmlbeansxx::XmlObjectDocument::Factory::parse(text);",
        "return %s(static_cast<const xmlbeansxx::XmlObject&>(parsed));" % cls])
    return out


def define_document(d, ns, full_names):
    cls, elem = class_name(d), element_class(d)
    root = "Names::" + upper_first(d.name)
    out = define_names(cls, [], d.element)
    out += ["",
            "%s::%s() = default;" % (cls, cls),
            "",
            "%s::%s(const xmlbeansxx::XmlObject& other) {" % (cls, cls),
            "    %s::setXmlObject(other);" % cls,
            "}",
            "",
            "void %s::setXmlObject(const xmlbeansxx::XmlObject& other) {" % cls,
            "    const xmlbeansxx::XmlObject inner = _setXmlObjectOrGetInnerElement(other, false, \"%s\");" % full_names[cls],
            "    if (!inner) {",
            "        return;  // the text held no element",
            "    }",
            "    createContents();",
            "    const %s root(inner);" % elem,
            "    xmlbeansxx::Walker::setElem(*this, %s, root, 0);" % root,
            "}",
            "",
            "%s %s::get%s() const {" % (elem, cls, upper_first(d.name)),
            "    return %s(xmlbeansxx::Walker::getElem(*this, %s, 0));" % (elem, root),
            "}",
            "",
            "%s& %s::set%s(const %s& value) {" % (cls, cls, upper_first(d.name), elem),
            "    xmlbeansxx::Walker::setElem(*this, %s, value, 0);" % root,
            "    return *this;",
            "}",
            ""]
    out += define_factory(cls, full_names[cls], [
        "return %s(xmlbeansxx::XmlObjectDocument::Factory::parse(text));" % cls])
    return out


def define_enum(d, full_names):
    open_form = d.positioned or d.other
    cls = d.name
    out = ["const %s::Enum %s::Enum::%s(\"%s\", %d);" % (cls, cls, enum_constant(v), v, n)
           for v, n in zip(d.values, d.numbers)]
    if d.other:
        out.append("const %s::Enum %s::Enum::OTHER(\"\", -1);" % (cls, cls))
    out += ["const %s::Enum* const %s::Enum::table[%d] = {" % (cls, cls, len(d.values))]
    out += ["    &%s::Enum::%s," % (cls, enum_constant(v)) for v in d.values]
    out += ["};",
            "",
            "const std::string& %s::typeText() {" % cls,
            "    static const std::string text = std::string(\"{\") + kNamespace + \"}%s\";" % cls,
            "    return text;",
            "}",
            ""]
    if not open_form:
        out += ["%s::Enum::Enum() {" % cls,
                "    throw xmlbeansxx::XmlIllegalValueException(typeText(), \"NONE\");",
                "}",
                ""]
    out += ["%s::Enum::Enum(std::string text, int value) : m_text(std::move(text)), m_value(value) {}" % cls,
            "",
            "const %s::Enum& %s::Enum::forInt(int value) {" % (cls, cls)]
    if open_form:
        out += ["    for (const Enum* known : table) {",
                "        if (known->m_value == value) {",
                "            return *known;",
                "        }",
                "    }",
                "    throw xmlbeansxx::XmlIllegalValueException(typeText(), std::to_string(value));"]
    else:
        out += ["    if (value < 0 || value >= static_cast<int>(std::size(table))) {",
                "        throw xmlbeansxx::XmlIllegalValueException(typeText(), std::to_string(value));",
                "    }",
                "    return *table[value];"]
    out += ["}",
            "",
            "const %s::Enum& %s::Enum::forString(const std::string& text) {" % (cls, cls),
            "    for (const Enum* value : table) {",
            "        if (value->m_text == text) {",
            "            return *value;",
            "        }",
            "    }"]
    if d.other:
        out += ["    const bool token = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {",
                "        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||",
                "               c == '-' || c == '_' || c == '.';",
                "    });",
                "    if (token) {",
                "        return OTHER;",
                "    }"]
    out += ["    throw xmlbeansxx::XmlIllegalValueException(typeText(), text);",
            "}",
            "",
            "%s::%s() {" % (cls, cls),
            "    DefaultInit(xmlbeansxx::QName::store(kNamespace, \"%s\"));" % cls,
            "}",
            "",
            "%s::%s(const xmlbeansxx::XmlObject& other) {" % (cls, cls),
            "    xmlbeansxx::XmlAnySimpleType::_setXmlObject(other, false, \"%s\");" % full_names[cls],
            "}",
            "",
            "%s::%s(const std::string& text) {" % (cls, cls),
            "    setSimpleContent(text);",
            "}",
            "",
            "%s::%s(const xmlbeansxx::XmlAnySimpleType& value) {" % (cls, cls),
            "    setSimpleContent(value.getSimpleContent());",
            "}",
            "",
            "void %s::setXmlObject(const xmlbeansxx::XmlObject& other) {" % cls,
            "    _setXmlObject(other, false, \"%s\");" % full_names[cls],
            "}",
            "",
            "int %s::getEnumValue() const {" % cls,
            "    return Enum::forString(getStringValue());",
            "}",
            "",
            "void %s::setEnumValue(int value) {" % cls,
            "    setStringValue(Enum::forInt(value).toString());",
            "}",
            "",
            "%s::operator Enum() const {" % cls,
            "    return Enum::forString(getStringValue());",
            "}",
            ""]
    out += define_factory(cls, full_names[cls], [
        "const xmlbeansxx::XmlObjectDocument parsed = xmlbeansxx::XmlObjectDocument::Factory::parse(text);",
        "return %s(static_cast<const xmlbeansxx::XmlObject&>(parsed));" % cls])
    return out


def generate(path, out_header, header, out_source):
    TEXT_TYPES.clear()
    uri, shared, extensions, imports, decls, kinds = parse_description(path)
    TEXT_TYPES.update(d.name for d in decls if d.text)
    IMPORTS.clear()
    IMPORTS.update(imports)
    ns = cpp_namespace(uri)
    stem = Path(path).stem
    full_names = {}
    for d in decls:
        full_names[class_name(d)] = ns + "::" + class_name(d)
        if d.kind == "document":
            full_names[element_class(d)] = ns + "::" + element_class(d)

    banner = ["// Generated by lib/webapi/bindings/generate_bindings.py from %s;" % Path(path).name,
              "// edit the description, not this file."]
    h = banner + ["#pragma once", "",
                  "#include <memory>", "#include <string>", "#include <vector>", "",
                  "#include \"zor/webapi/xmlbeansxx/XmlBoolean.h\"",
                  "#include \"zor/webapi/xmlbeansxx/XmlDecimal.h\"",
                  "#include \"zor/webapi/xmlbeansxx/XmlObjectDocument.h\"",
                  "#include \"zor/webapi/xmlbeansxx/XmlString.h\""] + [
                  "#include \"%s\"" % (Path(header).parent / (i.stem + ".h")).as_posix()
                  for i in imports.values()] + ["",
                  "namespace %s {" % ns, "",
                  "// The target namespace of these classes.",
                  "extern const char* const kNamespace;", ""]
    for prefix, space in extensions.items():
        h += ["// The namespace of the elements written \"%s:\"." % prefix,
              "extern const char* const %s;" % extension_constant(prefix), ""]
    for d in decls:
        h.append("class %s;" % class_name(d))
        if d.kind == "document":
            h.append("class %s;" % element_class(d))
    h.append("")
    for d in decls:
        if d.kind == "enum":
            h += declare_enum(d)
        elif d.kind == "type":
            h += declare_complex(d.name, d.props, kinds,
                                 "The complex type %s." % d.name, d.text)
        else:
            h += declare_complex(element_class(d), d.props, kinds,
                                 "The element \"%s\"." % d.name)
            h += declare_document(d)
    h += ["}  // namespace %s" % ns]

    others = any(d.kind == "enum" and d.other for d in decls)
    std = (["#include <algorithm>"] if others else []) + ["#include <iterator>", "#include <utility>"]
    own = ["#include \"zor/webapi/XmlNode.h\""] if any(d.text for d in decls) else []
    constant = ([] if shared else ["const char* const kNamespace = \"%s\";" % uri, ""])
    for prefix, space in extensions.items():
        constant += ["const char* const %s = \"%s\";" % (extension_constant(prefix), space), ""]
    c = banner + ["#include \"%s\"" % header, ""] + std + [""] + own + [
                  "#include \"zor/webapi/xmlbeansxx/BeansException.h\"",
                  "#include \"zor/webapi/xmlbeansxx/Walker.h\"", "",
                  "namespace %s {" % ns, ""] + constant + [
                  "// The names and enumeration values below are made in this order when the",
                  "// library loads.", ""]
    for d in decls:
        if d.kind == "enum":
            c += define_enum(d, full_names)
        elif d.kind == "type":
            c += define_complex(d.name, full_names[d.name], d.props, kinds, d.name, full_names,
                                d.text)
        else:
            elem = element_class(d)
            c += define_complex(elem, full_names[elem], d.props, kinds, None, full_names)
            c += define_document(d, ns, full_names)
    c += ["}  // namespace %s" % ns]

    out_h = Path(out_header)
    out_c = Path(out_source)
    out_h.parent.mkdir(parents=True, exist_ok=True)
    out_c.parent.mkdir(parents=True, exist_ok=True)
    for target, lines in ((out_h, h), (out_c, c)):
        text = "\n".join(lines) + "\n"
        if not target.exists() or target.read_text() != text:
            target.write_text(text)


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    try:
        generate(argv[1], argv[2], argv[3], argv[4])
    except (DescriptionError, OSError) as e:
        sys.stderr.write("generate_bindings: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
