// Text forms of what the parser reports and of a compiled rule store, one item a line, for tests
// and for the dump tool.
#pragma once

#include <string>
#include <string_view>

#include "css/lex.hpp"
#include "css/rules.hpp"

namespace folvane::css::trace {

// A receiver that writes each call as a line ("begin 6", "element p", "error 127 1 4" ...) and
// passes it on to another receiver, if any.
class TraceReceiver : public CssReceiver {
  public:
    explicit TraceReceiver(CssReceiver* next = nullptr) : m_next(next) {}
    const std::string& text() const { return m_out; }

    int32_t error(uint32_t number, uint32_t line, uint32_t column) override;
    int32_t begin(uint32_t construct) override;
    int32_t end(uint32_t construct, uint16_t character) override;
    int32_t charset(std::string_view text) override;
    int32_t import_url(std::string_view url) override;
    int32_t import_medium(uint32_t code, std::string_view name) override;
    int32_t media_medium(uint32_t code, std::string_view name) override;
    int32_t page(std::string_view name, std::string_view pseudo) override;
    int32_t element(std::string_view name) override;
    int32_t attribute(std::string_view name, uint8_t op, bool value_is_string,
                      std::string_view value) override;
    int32_t id(std::string_view name) override;
    int32_t pseudo_class(uint32_t code, std::string_view name, std::string_view argument) override;
    int32_t combinator(uint32_t code, uint16_t character) override;
    int32_t property(std::string_view name) override;
    int32_t number(uint8_t sign, uint8_t value_kind, uint32_t unit, uint32_t integer, uint32_t fraction,
                   uint32_t fraction_digits) override;
    int32_t colour(uint32_t rgb) override;
    int32_t string(std::string_view text) override;
    int32_t identifier(std::string_view text) override;
    int32_t uri(std::string_view text) override;
    int32_t unicode_range(uint32_t start, uint32_t end) override;
    int32_t function(uint32_t depth, uint8_t sign, std::string_view name) override;
    int32_t operator_(uint8_t code) override;
    int32_t important() override;

  private:
    CssReceiver* m_next;
    std::string m_out;
    void line(const std::string& s) {
        m_out += s;
        m_out += '\n';
    }
};

// The calls of a sheet (or of a `style` attribute's declarations).
std::string sheet_calls(std::string_view text);
std::string style_attribute_calls(std::string_view text);

// The rule store: sheets, element and attribute names, value names, selectors with their simple
// selectors and conditions, declaration sets with slot, kind, flags and value bytes.
std::string describe_store(const RuleEngine& engine);

}  // namespace folvane::css::trace
