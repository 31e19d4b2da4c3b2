#include "ffgl/Param.h"

#include <cmath>
#include <cstdio>

namespace ffglqs {

std::optional<long> OptionIndex(float value, size_t count) {
    // Written so that NaN fails too.
    if (!(value > -0.5f && value < static_cast<float>(count) - 0.5f)) return std::nullopt;
    // In double, where adding the half is exact: MinGW's lroundf adds it in float and sends
    // 0.49999997 up to 1.
    return static_cast<long>(std::floor(static_cast<double>(value) + 0.5));
}

Param::Param(std::string name, uint32_t type, float defaultValue)
    : value_(defaultValue), name_(name), displayName_(std::move(name)), type_(type), default_(defaultValue) {}

bool Param::SetValue(float value) {
    // A NaN or infinity would travel into every uniform and size computation that reads the parameter.
    if (!std::isfinite(value)) return false;
    value_ = value;
    return true;
}

std::string Param::DisplayText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value_));
    return text;
}

const char* Param::ElementName(uint32_t element) const {
    return element == 0 ? displayName_.c_str() : nullptr;
}

bool Param::ElementValue(uint32_t element, float* value) const {
    if (element != 0) return false;
    *value = value_;
    return true;
}

bool Param::SetElementValue(uint32_t element, float value) {
    return element == 0 && SetValue(value);
}

std::string Param::UniformDeclaration() const {
    switch (type_) {
        case ffabi::kParamBuffer:
            return "";
        case ffabi::kParamBoolean:
        case ffabi::kParamEvent:
            return "uniform bool " + name_ + ";\n";
        default:
            return "uniform float " + name_ + ";\n";
    }
}

ParamRange::ParamRange(std::string name, float defaultValue, float min, float max)
    : Param(std::move(name), ffabi::kParamStandard, defaultValue), min_(min), max_(max) {}

ParamOption::ParamOption(std::string name, std::vector<std::string> labels, uint32_t defaultIndex)
    : Param(std::move(name), ffabi::kParamOption, static_cast<float>(defaultIndex)), labels_(std::move(labels)) {
    for (size_t i = 0; i < labels_.size(); ++i) elementValues_.push_back(static_cast<float>(i));
}

bool ParamOption::SetValue(float value) {
    if (!std::isfinite(value)) return false;
    // Every reader rounds to the nearest option, so a value that rounds outside the labels is out of range
    // too (1.6 of two labels would show one option and act as another); so is one below the first, which
    // would show one option while a reader that clamps acts on another.
    value_ = OptionIndex(value, labels_.size()) ? value : 0.0f;
    return true;
}

size_t ParamOption::Index() const {
    return static_cast<size_t>(OptionIndex(value_, labels_.size()).value_or(0));
}

std::string ParamOption::DisplayText() const { return labels_[Index()]; }

const char* ParamOption::ElementName(uint32_t element) const {
    return element < labels_.size() ? labels_[element].c_str() : nullptr;
}

bool ParamOption::ElementValue(uint32_t element, float* value) const {
    if (element >= elementValues_.size()) return false;
    *value = elementValues_[element];
    return true;
}

bool ParamOption::SetElementValue(uint32_t element, float value) {
    if (element >= elementValues_.size() || !std::isfinite(value)) return false;
    elementValues_[element] = value;
    return true;
}

size_t ColourRunLength(const std::vector<std::unique_ptr<Param>>& params, size_t first) {
    static const std::vector<uint32_t> kRuns[] = {
        {ffabi::kParamRed, ffabi::kParamGreen, ffabi::kParamBlue},
        {ffabi::kParamHue, ffabi::kParamSaturation, ffabi::kParamBrightness, ffabi::kParamAlpha}};
    for (const auto& run : kRuns) {
        if (first + run.size() > params.size()) continue;
        size_t matched = 0;
        while (matched < run.size() && params[first + matched]->GetType() == run[matched]) ++matched;
        if (matched == run.size()) return matched;
    }
    return 0;
}

ParamText::ParamText(std::string name, std::string defaultText)
    : Param(std::move(name), ffabi::kParamText, 0.0f), defaultText_(defaultText), text_(std::move(defaultText)) {}

bool ParamText::SetText(const char* text) {
    text_ = text ? text : "";
    return true;
}

}  // namespace ffglqs
