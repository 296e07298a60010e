/*
 * Appends tags straight to the output string and keeps a stack of open names, from which close()
 * writes each end tag. Elements written by empty() never enter that stack.
 */
#include "xml/xml_builder.hpp"

#include "text/xml_text.hpp"

namespace tabulon::xml {

void XmlBuilder::open(std::string_view name, XmlAttributes attributes) {
    startTag(name, attributes);
    out_ += '>';
    openNames_.push_back(name);
}

// Needs an element still open: back() and pop_back() are undefined on an empty stack.
void XmlBuilder::close() {
    out_ += "</";
    out_ += openNames_.back();
    out_ += '>';
    openNames_.pop_back();
}

void XmlBuilder::empty(std::string_view name, XmlAttributes attributes) {
    startTag(name, attributes);
    out_ += "/>";
}

// Content is escaped by the rules for text, while startTag escapes values by those for attributes.
void XmlBuilder::text(std::string_view name, std::string_view content) {
    open(name);
    text::appendXmlEscaped(out_, content, text::XmlEscape::content);
    close();
}

void XmlBuilder::startTag(std::string_view name, XmlAttributes attributes) {
    out_ += '<';
    out_ += name;
    for (const XmlAttribute& attribute : attributes) {
        out_ += ' ';
        out_ += attribute.name;
        out_ += "=\"";
        text::appendXmlEscaped(out_, attribute.value, text::XmlEscape::attribute);
        out_ += '"';
    }
}

}  // namespace tabulon::xml
