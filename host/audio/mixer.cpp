/*
 * Mixes the playing voices into one block of float samples. For each block the mixer clears the
 * buffer, lets every voice add its share, drops the voices that have ended, clamps the sum and
 * only then reports the ended ones. A voice pulls source frames into a local store, steps through
 * it at a fractional position to convert the rate, and discards what it has passed. Streams
 * additionally wait in silence until enough data is buffered.
 */
#include "host/audio/mixer.h"

#include <algorithm>
#include <utility>

namespace tandrel::audio {

// A decoded sound must not start in the buffering state, because that path reads the stream, which
// is null here.
Voice::Voice(std::uint32_t handle, std::uint32_t sound, std::shared_ptr<const PcmSound> pcm, float volume)
    : handle_(handle), sound_(sound), pcm_(std::move(pcm)), volume_(volume), buffering_(false) {}

Voice::Voice(std::uint32_t handle, std::uint32_t sound, std::shared_ptr<BufferStream> stream, float volume)
    : handle_(handle), sound_(sound), stream_(std::move(stream)), volume_(volume) {}

std::uint32_t Voice::sourceChannels() const { return pcm_ ? pcm_->channels : stream_->channels(); }
std::uint32_t Voice::sourceRate() const { return pcm_ ? pcm_->sampleRate : stream_->sampleRate(); }
bool Voice::sourceExhausted() const { return pcm_ ? cursor_ >= pcm_->frames() : stream_->exhausted(); }

void Voice::fill(std::size_t frames) {
  const std::size_t have = localFrames();
  if (have >= frames) return;
  const std::uint32_t channels = sourceChannels();
  // Takes at least 256 frames at a time, so that stepping frame by frame does not go back to the
  // source each time.
  const std::size_t want = std::max<std::size_t>(frames - have, 256);
  const std::size_t start = local_.size();
  local_.resize(start + want * channels);
  std::size_t got = 0;
  if (pcm_) {
    got = static_cast<std::size_t>(std::min<std::uint64_t>(want, pcm_->frames() - cursor_));
    std::copy_n(pcm_->samples.begin() + std::ptrdiff_t(cursor_ * channels), got * channels, local_.begin() + std::ptrdiff_t(start));
    cursor_ += got;
  } else {
    got = stream_->read(local_.data() + start, want);
  }
  // Cuts the store back to what really arrived. It can still be shorter than asked, so callers
  // must check its length again.
  local_.resize(start + got * channels);
}

void Voice::consume() {
  // The position may lie beyond the store when the step is above 1. With 256 frames held and
  // position 257.5, all 256 go and 1.5 remains to be skipped in later data.
  const std::size_t passed = std::min<std::size_t>(static_cast<std::size_t>(position_), localFrames());
  local_.erase(local_.begin(), local_.begin() + std::ptrdiff_t(passed * sourceChannels()));
  position_ -= static_cast<double>(passed);
}

bool Voice::mixInto(float* out, std::size_t frames, const OutputFormat& format) {
  if (buffering_) {
    // Returning true without adding anything leaves this voice silent for the block but keeps it
    // in the mix. An ended stream plays whatever it has, since no more will come.
    if (stream_->bufferedFrames() < stream_->bufferingFrames() && !stream_->ended()) return true;
    buffering_ = false;
  }
  const std::uint32_t in = sourceChannels();
  const std::uint32_t outChannels = format.channels;
  // Source frames per output frame: 44100 Hz into 48000 Hz gives 0.91875.
  const double step = static_cast<double>(sourceRate()) / format.sampleRate;
  for (std::size_t k = 0; k < frames; ++k) {
    const auto i = static_cast<std::size_t>(position_);
    // Interpolation needs this frame and the next. The fill may move the store, so pointers into
    // it are taken afterwards.
    fill(i + 2);
    const std::size_t have = localFrames();
    if (i >= have) {
      consume();
      if (sourceExhausted()) return false;
      buffering_ = stream_ != nullptr;  // ran dry: gather the buffering time again
      return true;
    }
    const float* a = local_.data() + i * in;
    // The very last frame has no successor and is blended with itself.
    const float* b = i + 1 < have ? a + in : a;
    const auto t = static_cast<float>(position_ - static_cast<double>(i));
    float* frame = out + k * outChannels;
    // Several channels into mono are averaged, so 0.4 and 0.2 give 0.3. Otherwise a mono source
    // goes to every output channel, and source channels beyond the output's are left out.
    if (outChannels == 1 && in > 1) {
      float sum = 0;
      for (std::uint32_t c = 0; c < in; ++c) sum += a[c] + (b[c] - a[c]) * t;
      frame[0] += volume_ * sum / static_cast<float>(in);
    } else {
      for (std::uint32_t c = 0; c < outChannels; ++c) {
        if (in != 1 && c >= in) break;  // channels the source does not have stay silent
        const std::uint32_t from = in == 1 ? 0 : c;
        frame[c] += volume_ * (a[from] + (b[from] - a[from]) * t);
      }
    }
    position_ += step;
  }
  consume();
  return true;
}

// Removal on request does not call the ended handler; the returned sound tells the caller what was
// playing.
std::optional<std::uint32_t> Mixer::remove(std::uint32_t handle) {
  auto it = std::find_if(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.handle() == handle; });
  if (it == voices_.end()) return std::nullopt;
  const std::uint32_t sound = it->sound();
  voices_.erase(it);
  return sound;
}

std::vector<std::uint32_t> Mixer::removeSound(std::uint32_t sound) {
  std::vector<std::uint32_t> handles;
  std::erase_if(voices_, [&](const Voice& v) {
    if (v.sound() != sound) return false;
    handles.push_back(v.handle());
    return true;
  });
  return handles;
}

std::vector<Voice> Mixer::takeAll() { return std::exchange(voices_, {}); }

bool Mixer::contains(std::uint32_t handle) const {
  return std::any_of(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.handle() == handle; });
}

bool Mixer::playsSound(std::uint32_t sound) const {
  return std::any_of(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.sound() == sound; });
}

void Mixer::render(float* out, std::size_t frames) {
  std::fill(out, out + frames * format_.channels, 0.0f);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ended;
  std::erase_if(voices_, [&](Voice& voice) {
    if (voice.mixInto(out, frames, format_)) return false;
    ended.emplace_back(voice.handle(), voice.sound());
    return true;
  });
  for (std::size_t i = 0; i < frames * format_.channels; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
  // Called after the voices are no longer being walked, so a handler that adds or removes voices
  // does not disturb the loop above.
  if (onEnded_) {
    for (const auto& [handle, sound] : ended) onEnded_(handle, sound);
  }
}

}  // namespace tandrel::audio
