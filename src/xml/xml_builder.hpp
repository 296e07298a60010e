#pragma once
// Writes a part's XML element by element, for parts made whole rather than edited.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon::xml {

struct XmlAttribute {
    std::string_view name;
    std::string_view value;
};
using XmlAttributes = std::initializer_list<XmlAttribute>;

// Elements in document order after the XML declaration; close() ends the most recently opened
// one. Names must outlive the builder; texts and values are escaped.
class XmlBuilder {
public:
    void open(std::string_view name, XmlAttributes attributes = {});
    void close();
    void empty(std::string_view name, XmlAttributes attributes = {});
    // An empty element whose one attribute, val, holds the value.
    void value(std::string_view name, std::string_view value) { empty(name, {{"val", value}}); }
    void flag(std::string_view name, bool on) { value(name, on ? "1" : "0"); }
    // An element holding only text.
    void text(std::string_view name, std::string_view content);
    std::string take() { return std::move(out_); }

private:
    void startTag(std::string_view name, XmlAttributes attributes);

    std::string out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    std::vector<std::string_view> openNames_;
};

}  // namespace tabulon::xml
