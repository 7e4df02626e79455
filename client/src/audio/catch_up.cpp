#include "audio/catch_up.hpp"

#include <algorithm>
#include <cmath>

namespace kestrion::audio {
namespace {

// Below this mean energy per sample (about -60 dBFS) a stretch has no shape to line up.
constexpr double shapeless_energy = 1e-6;
// Normalised correlation from which two stretches count as the same wave.
constexpr double aligned_score = 0.95;

double alignment(std::span<const float> samples, std::size_t cut, double head_energy) {
    double cross = 0.0;
    double energy = 0.0;
    for (std::size_t i = 0; i < cut_fade; ++i) {
        const double later = samples[cut + i];
        cross += double{samples[i]} * later;
        energy += later * later;
    }
    return energy > 0.0 ? cross / std::sqrt(head_energy * energy) : 0.0;
}

}  // namespace

void fade_into(std::span<float, frame_samples> into, std::span<const float, frame_samples> next) {
    constexpr auto steps = static_cast<float>(frame_samples - 1);
    for (std::size_t i = 0; i < frame_samples; ++i) {
        const float weight = static_cast<float>(i) / steps;
        into[i] = (1.0F - weight) * into[i] + weight * next[i];
    }
}

// The longest length that lines up, taken at the top of its peak: the first length from the longest
// down that reaches `aligned_score` may sit on the side of a peak, a fraction of a period off.
std::size_t choose_cut(std::span<const float> samples, std::size_t longest) {
    if (samples.size() < cut_fade) return 0;
    longest = std::min({longest, longest_cut, samples.size() - cut_fade});
    if (longest < shortest_cut) return 0;
    double head_energy = 0.0;
    for (std::size_t i = 0; i < cut_fade; ++i) head_energy += double{samples[i]} * samples[i];
    if (head_energy < shapeless_energy * cut_fade) return longest;
    std::size_t best = longest;
    double best_score = -2.0;
    for (std::size_t cut = longest; cut >= shortest_cut; --cut) {
        const double score = alignment(samples, cut, head_energy);
        if (score >= aligned_score) {
            double peak = score;
            while (cut > shortest_cut) {
                const double shorter = alignment(samples, cut - 1, head_energy);
                if (shorter <= peak) break;
                peak = shorter;
                --cut;
            }
            return cut;
        }
        if (score > best_score) {
            best_score = score;
            best = cut;
        }
    }
    // Sound that lines up nowhere (noise, or a voice deeper than the lengths allowed) is cut only once a
    // whole frame stands spare: by then the delay costs more than a blend of unaligned sound.
    return longest == longest_cut ? best : 0;
}

// From the end backwards: a cut shorter than the fade writes over samples the fade still reads.
void fade_across_cut(std::span<float> samples, std::size_t cut) {
    const std::size_t length = std::min(cut_fade, samples.size() > cut ? samples.size() - cut : 0);
    for (std::size_t i = length; i-- > 0;) {
        const float weight = static_cast<float>(i) / static_cast<float>(cut_fade);
        samples[cut + i] = (1.0F - weight) * samples[i] + weight * samples[cut + i];
    }
}

}  // namespace kestrion::audio
