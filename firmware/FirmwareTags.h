#pragma once

#include <array>
#include <span>
#include <string_view>

// The identification texts a firmware image carries in its restored payload: a model tag followed by the
// revision, and a time-stamp tag followed by the build date, each text ending at a zero byte.
//
//   ... "PIC32++A410" "0313" 00 ... "DCO_HP+A461" "  Mar  5 2025  " 00 ...
namespace krv::image {

struct ModelTag
{
    std::string_view tag;
    std::string_view firmwareModel; // the hardware model the image is for
    bool kcnc;                      // the family flag: the tag begins with "KCNC"
};

struct TagSet
{
    std::span<const ModelTag> modelTags; // tried in this order at every offset; the first match decides
    std::string_view timeStampTag;
};

// The A411 tag marks images for model A412.
inline constexpr std::array<ModelTag, 16> kZeltaModelTags{{
    {"PIC32++A410", "A410", false},
    {"PIC32++A411", "A412", false},
    {"PIC32++A417", "A417", false},
    {"PIC32++A5C5", "A5C5", false},
    {"PIC32++C110", "C110", false},
    {"PIC32++C130", "C130", false},
    {"PIC32++C150", "C150", false},
    {"PIC32++A566", "A566", false},
    {"PIC32++A667", "A667", false},
    {"PIC32++A463", "A463", false},
    {"PIC32++D201", "D201", false},
    {"PIC32++A4E4", "A4E4", false},
    {"KCNC++A667", "A667", true},
    {"KCNC++A463", "A463", true},
    {"KCNC++D201", "D201", true},
    {"KCNC++A566", "A566", true},
}};

inline constexpr std::array<ModelTag, 1> kMeridianixModelTags{{{"PIC32++F932", "F932", false}}};

inline constexpr TagSet kZeltaTags{kZeltaModelTags, "DCO_HP+A461"};
inline constexpr TagSet kMeridianixTags{kMeridianixModelTags, "DCO_HP+F932"};

} // namespace krv::image
