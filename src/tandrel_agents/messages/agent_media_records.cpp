/*
 * Converts the media records between JSON objects and structs in which an empty optional stands
 * for an absent key. Each fromJson passes every key through a lenient reader, and none of the keys
 * is required, so an empty object still gives a record. toJson writes the same keys through
 * RecordWriter, with whenSet for the optional ones.
 */
#include "tandrel_agents/messages/agent_media_records.h"

#include "tandrel_agents/messages/agent_field_readers.h"

#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace lenient::agent;

AgentAudioFormat AgentAudioFormat::realtimeDefault() { return {"audio/pcm", 24000, std::nullopt}; }

AgentAudioFormat AgentAudioFormat::fromJson(const Json& json) {
  AgentAudioFormat f;
  // The type is a plain string, not an optional: the fallback fills it here, which lets toJson
  // write it unconditionally.
  f.type = optionalString(lookup(json, "type")).value_or("audio/pcm");
  // A rate sent as the text "24000" or as 24000.9 becomes the integer 24000, so toJson may write
  // another form than the one received.
  f.sampleRate = intOrNull(lookup(json, "sample_rate"));
  f.bitrate = intOrNull(lookup(json, "bitrate"));
  return f;
}

Json AgentAudioFormat::toJson() const {
  return RecordWriter().always("type", type).whenSet("sample_rate", sampleRate).whenSet("bitrate", bitrate).take();
}

AgentGeneratedImage AgentGeneratedImage::fromJson(const Json& json) {
  AgentGeneratedImage i;
  i.uri = optionalString(lookup(json, "uri"));
  i.mimeType = optionalString(lookup(json, "mime_type"));
  i.createdAt = optionalString(lookup(json, "created_at"));
  i.createdBy = optionalString(lookup(json, "created_by"));
  // Sizes stay Json numbers so that 512 remains an integer and 512.5 keeps its fraction; the text
  // "512" becomes the integer 512.
  i.width = numOrNull(lookup(json, "width"));
  i.height = numOrNull(lookup(json, "height"));
  i.status = optionalString(lookup(json, "status"));
  return i;
}

Json AgentGeneratedImage::toJson() const {
  return RecordWriter()
      .whenSet("uri", uri)
      .whenSet("mime_type", mimeType)
      .whenSet("created_at", createdAt)
      .whenSet("created_by", createdBy)
      .whenSet("width", width)
      .whenSet("height", height)
      .whenSet("status", status)
      .take();
}

AgentGeneratedAudio AgentGeneratedAudio::fromJson(const Json& json) {
  AgentGeneratedAudio a;
  a.uri = optionalString(lookup(json, "uri"));
  a.mimeType = optionalString(lookup(json, "mime_type"));
  a.createdAt = optionalString(lookup(json, "created_at"));
  a.createdBy = optionalString(lookup(json, "created_by"));
  a.status = optionalString(lookup(json, "status"));
  a.transcript = optionalString(lookup(json, "transcript"));
  return a;
}

Json AgentGeneratedAudio::toJson() const {
  return RecordWriter()
      .whenSet("uri", uri)
      .whenSet("mime_type", mimeType)
      .whenSet("created_at", createdAt)
      .whenSet("created_by", createdBy)
      .whenSet("status", status)
      .whenSet("transcript", transcript)
      .take();
}

}  // namespace tandrel
