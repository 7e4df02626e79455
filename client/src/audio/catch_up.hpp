#pragma once
// Playing out faster without a click. Two ways to shed delay, one per listener-side queue:
//
// - The jitter buffer deals in whole 20 ms frames, one per sender per tick: it plays two packets in one
//   tick, both decoded (the Opus decoder must see every frame to stay in step), by fading the first
//   into the second across the whole frame. The result starts exactly where the first frame starts and
//   ends exactly where the second ends, so both seams meet their neighbours, and no sample moves by more
//   than the larger of the two frames' own steps plus 2/960 of their swing.
// - The playback queue is a plain run of samples: it cuts out a stretch whose length is chosen so that
//   the audio after the cut lines up with the audio before it (a whole number of pitch periods for a
//   voice or a tone), and fades across the seam. Aligned, the fade joins two near-identical waves; a
//   tone comes out continuous, and speech loses a period or two without a break in its pitch.

#include <cstddef>
#include <span>

#include "audio/audio_frame.hpp"

namespace kestrion::audio {

// Below this level (RMS, about -40 dBFS) a frame is a pause: dropping it goes unheard.
inline constexpr float quiet_frame_level = 0.01F;

// `into` becomes `into` fading linearly into `next` over the frame.
void fade_into(std::span<float, frame_samples> into, std::span<const float, frame_samples> next);

// Lengths a cut in the playback queue may have: from a high voice's pitch period up to one frame.
inline constexpr std::size_t shortest_cut = sample_rate / 400;  // 2.5 ms
inline constexpr std::size_t longest_cut = frame_samples;       // 20 ms
// The fade across a cut's seam.
inline constexpr std::size_t cut_fade = sample_rate / 200;  // 5 ms

// The cut length within shortest..longest (longest at most `samples.size() - cut_fade`) whose following
// `cut_fade` samples best match the first `cut_fade`, by normalised correlation; the longest when the
// stretch is too quiet to tell. Zero when no allowed length fits, or when none lines up and less than
// a whole frame may be cut.
std::size_t choose_cut(std::span<const float> samples, std::size_t longest);

// Blends the first `cut_fade` samples into those `cut` later, in place at [cut, cut + cut_fade): once
// the first `cut` samples are removed, what remains starts exactly where `samples` started.
void fade_across_cut(std::span<float> samples, std::size_t cut);

}  // namespace kestrion::audio
