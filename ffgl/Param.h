// Host-visible parameters. Values are stored in range units, as the host sends them.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ffgl/FFGLTypes.h"

namespace ffglqs {

// The option a host's value selects: the nearest index, halves away from zero. None for a value that is
// not finite or rounds outside 0..count-1; the range is checked before the value is converted.
std::optional<long> OptionIndex(float value, size_t count);

class Param {
public:
    Param(std::string name, uint32_t type, float defaultValue);
    virtual ~Param() = default;

    const std::string& GetName() const { return name_; }
    const std::string& GetDisplayName() const { return displayName_; }
    void SetDisplayName(std::string displayName) { displayName_ = std::move(displayName); }
    const std::string& GetGroup() const { return group_; }
    uint32_t GetType() const { return type_; }
    uint32_t GetUsage() const { return 0; }
    bool IsVisible() const { return true; }

    float GetDefault() const { return default_; }
    float GetValue() const { return value_; }
    // False, with nothing changed, for a value the parameter cannot hold.
    virtual bool SetValue(float value);
    // What shaders and switches act on: the stored value, or for an option the index its text names,
    // so that no reader rounds an edge value its own way.
    virtual float ActingValue() const { return value_; }

    bool IsText() const { return type_ == ffabi::kParamText || type_ == ffabi::kParamFile; }
    virtual const char* GetText() const { return ""; }
    virtual const char* GetDefaultText() const { return ""; }
    virtual bool SetText(const char*) { return false; }

    virtual float GetMin() const { return 0.0f; }
    virtual float GetMax() const { return 1.0f; }
    // What the host shows for the current value.
    virtual std::string DisplayText() const;

    // A single-value parameter is its own one element; options have one element per label.
    virtual uint32_t ElementCount() const { return 1; }
    virtual const char* ElementName(uint32_t element) const;
    virtual bool ElementValue(uint32_t element, float* value) const;
    virtual bool SetElementValue(uint32_t element, float value);

    // Declaration of the parameter's uniform in the effect's fragment shader ("" for none).
    std::string UniformDeclaration() const;

    uint64_t PendingEvents() const { return events_; }
    void ClearEvents() { events_ = 0; }

protected:
    void RaiseEvents(uint64_t flags) { events_ |= flags; }
    float value_;

private:
    std::string name_;
    std::string displayName_;
    std::string group_;
    uint32_t type_;
    float default_;
    uint64_t events_ = 0;
};

class ParamRange : public Param {
public:
    ParamRange(std::string name, float defaultValue, float min, float max);
    float GetMin() const override { return min_; }
    float GetMax() const override { return max_; }

private:
    float min_;
    float max_;
};

class ParamOption : public Param {
public:
    ParamOption(std::string name, std::vector<std::string> labels, uint32_t defaultIndex);
    // A value that rounds outside the labels, past the last or below the first, selects the first option.
    bool SetValue(float value) override;
    float ActingValue() const override { return static_cast<float>(Index()); }
    float GetMax() const override { return static_cast<float>(labels_.size() - 1); }
    std::string DisplayText() const override;
    uint32_t ElementCount() const override { return static_cast<uint32_t>(labels_.size()); }
    const char* ElementName(uint32_t element) const override;
    bool ElementValue(uint32_t element, float* value) const override;
    bool SetElementValue(uint32_t element, float value) override;

private:
    size_t Index() const;

    std::vector<std::string> labels_;
    std::vector<float> elementValues_;
};

// One component of a colour: a run of red, green, blue (a vec3 in the shader) or hue, saturation,
// brightness, alpha (a vec4), named after the run's first parameter.
class ParamColour : public Param {
public:
    ParamColour(std::string name, uint32_t type, float defaultValue) : Param(std::move(name), type, defaultValue) {}
};

// Length of the colour run that starts at params[first] (3 or 4), or 0 when none starts there.
size_t ColourRunLength(const std::vector<std::unique_ptr<Param>>& params, size_t first);

class ParamText : public Param {
public:
    ParamText(std::string name, std::string defaultText);
    const char* GetText() const override { return text_.c_str(); }
    const char* GetDefaultText() const override { return defaultText_.c_str(); }
    bool SetText(const char* text) override;
    std::string DisplayText() const override { return text_; }

private:
    std::string defaultText_;
    std::string text_;
};

}  // namespace ffglqs
