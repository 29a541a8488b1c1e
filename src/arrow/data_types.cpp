/*
 * Gives the Arrow type model its names, metadata lookup and deep equality. Equality recurses: a
 * nested type compares its child fields, and a field compares its own type through the virtual
 * equals, so two trees built separately match when their contents do. Each equals here first
 * narrows the other side with as<T>(), which yields null for another class, so no parameter is
 * read from a mismatched type. Variants without parameters are handed out as shared function-local
 * statics.
 */
#include "arrow/data_types.h"

namespace tandrel {

// The underlying value indexes the table, so the names must stay in enumerator order and cover
// every enumerator: doublePrecision is 2 and picks the third entry.
std::string toString(ArrowFloatingPointPrecision value) {
  static const char* names[] = {"half", "single", "doublePrecision"};
  return std::string("ArrowFloatingPointPrecision.") + names[int(value)];
}

std::string toString(ArrowDateUnit value) {
  static const char* names[] = {"day", "millisecond"};
  return std::string("ArrowDateUnit.") + names[int(value)];
}

// Adding or moving a unit means changing this table too; microsecond is 2 and gives
// "ArrowTimeUnit.microsecond".
std::string toString(ArrowTimeUnit value) {
  static const char* names[] = {"second", "millisecond", "microsecond", "nanosecond"};
  return std::string("ArrowTimeUnit.") + names[int(value)];
}

std::string toString(ArrowIntervalUnit value) {
  static const char* names[] = {"yearMonth", "dayTime", "monthDayNano"};
  return std::string("ArrowIntervalUnit.") + names[int(value)];
}

std::string toString(ArrowUnionMode value) {
  static const char* names[] = {"sparse", "dense"};
  return std::string("ArrowUnionMode.") + names[int(value)];
}

ArrowMetadata::ArrowMetadata(std::initializer_list<Entry> entries) {
  // Going through set() folds repeated keys: a=1, b=2, a=3 ends as a=3, b=2, with a still in first
  // place.
  for (const auto& [key, value] : entries) set(key, value);
}

// Entries are added only here, after a scan finds no equal key, so keys stay unique.
void ArrowMetadata::set(std::string key, std::string value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// The result points into entries_: a later set() may change the string, or leave the pointer
// dangling when the vector reallocates. Null means the key is absent, which differs from an empty
// value.
const std::string* ArrowMetadata::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

// Virtual dispatch goes by a, and the class of b is checked inside equals.
bool operator==(const ArrowDataType& a, const ArrowDataType& b) { return a.equals(b); }

ArrowField::ArrowField(std::string name, ArrowDataTypePtr type, bool nullable, ArrowMetadata metadata)
    : name_(std::move(name)), type_(std::move(type)), nullable_(nullable), metadata_(std::move(metadata)) {}

// Returns a copy, so the result does not depend on the lifetime of the field.
std::optional<std::string> ArrowField::extensionName() const {
  if (const auto* value = metadata_.find("ARROW:extension:name")) return *value;
  return std::nullopt;
}

bool ArrowField::operator==(const ArrowField& other) const {
  // The cheap members are compared before the type, which may be a deep tree. Metadata counts in
  // order, so the same pairs inserted differently make fields unequal.
  if (name_ != other.name_ || nullable_ != other.nullable_ || metadata_ != other.metadata_) return false;
  // The same type object, or null on both sides, settles it without a deep walk.
  if (type_ == other.type_) return true;
  // Reached with different pointers; a null on just one side compares unequal instead of being
  // dereferenced.
  return type_ && other.type_ && type_->equals(*other.type_);
}

// Initialized on the first call, which C++ makes thread-safe; later calls return the same pointer.
const std::shared_ptr<const ArrowNullType>& ArrowNullType::instance() {
  static const auto value = std::make_shared<const ArrowNullType>();
  return value;
}

const std::shared_ptr<const ArrowBoolType>& ArrowBoolType::instance() {
  static const auto value = std::make_shared<const ArrowBoolType>();
  return value;
}

// The two flags are large and view, in that order, here and in the two variants below.
const std::shared_ptr<const ArrowBinaryType>& ArrowBinaryType::plain() {
  static const auto value = std::make_shared<const ArrowBinaryType>(false, false);
  return value;
}
const std::shared_ptr<const ArrowBinaryType>& ArrowBinaryType::largeType() {
  static const auto value = std::make_shared<const ArrowBinaryType>(true, false);
  return value;
}
const std::shared_ptr<const ArrowBinaryType>& ArrowBinaryType::viewType() {
  static const auto value = std::make_shared<const ArrowBinaryType>(false, true);
  return value;
}

const std::shared_ptr<const ArrowUtf8Type>& ArrowUtf8Type::plain() {
  static const auto value = std::make_shared<const ArrowUtf8Type>(false, false);
  return value;
}
const std::shared_ptr<const ArrowUtf8Type>& ArrowUtf8Type::largeType() {
  static const auto value = std::make_shared<const ArrowUtf8Type>(true, false);
  return value;
}
const std::shared_ptr<const ArrowUtf8Type>& ArrowUtf8Type::viewType() {
  static const auto value = std::make_shared<const ArrowUtf8Type>(false, true);
  return value;
}

namespace {

// Compares position by position, so reordered children make the types differ.
bool sameFields(const std::vector<ArrowField>& a, const std::vector<ArrowField>& b) { return a == b; }

}  // namespace

bool ArrowIntType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowIntType>();
  return o && o->bitWidth_ == bitWidth_ && o->signed_ == signed_;
}

bool ArrowFloatingPointType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowFloatingPointType>();
  return o && o->precision_ == precision_;
}

bool ArrowBinaryType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowBinaryType>();
  return o && o->large_ == large_ && o->view_ == view_;
}

bool ArrowUtf8Type::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowUtf8Type>();
  return o && o->large_ == large_ && o->view_ == view_;
}

bool ArrowFixedSizeBinaryType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowFixedSizeBinaryType>();
  return o && o->byteWidth_ == byteWidth_;
}

bool ArrowDateType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowDateType>();
  return o && o->unit_ == unit_;
}

bool ArrowTimeType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowTimeType>();
  return o && o->unit_ == unit_ && o->bitWidth_ == bitWidth_;
}

ArrowTimestampType::ArrowTimestampType(ArrowTimeUnit unit, std::optional<std::string> timezone)
    : ArrowDataType(kTypeId), unit_(unit), timezone_(std::move(timezone)) {
  // Stays null without a time zone. An empty but present string still gets a shared copy.
  if (timezone_) sharedTimezone_ = std::make_shared<const std::string>(*timezone_);
}

// sharedTimezone_ is left out because it merely repeats timezone_; comparing those pointers would
// separate equal types.
bool ArrowTimestampType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowTimestampType>();
  return o && o->unit_ == unit_ && o->timezone_ == timezone_;
}

bool ArrowDurationType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowDurationType>();
  return o && o->unit_ == unit_;
}

bool ArrowIntervalType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowIntervalType>();
  return o && o->unit_ == unit_;
}

bool ArrowDecimalType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowDecimalType>();
  return o && o->bitWidth_ == bitWidth_ && o->precision_ == precision_ && o->scale_ == scale_;
}

// The child comparison includes its name, nullability and metadata, so lists of the same element
// type can still differ.
bool ArrowListType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowListType>();
  return o && o->large_ == large_ && o->view_ == view_ && o->field_ == field_;
}

bool ArrowFixedSizeListType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowFixedSizeListType>();
  return o && o->listSize_ == listSize_ && o->field_ == field_;
}

bool ArrowStructType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowStructType>();
  return o && sameFields(o->fields_, fields_);
}

bool ArrowMapType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowMapType>();
  return o && o->keysSorted_ == keysSorted_ && o->entries_ == entries_;
}

// The ids are compared in order along with the fields, since position ties an id to its child.
bool ArrowUnionType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowUnionType>();
  return o && o->mode_ == mode_ && o->typeIds_ == typeIds_ && sameFields(o->fields_, fields_);
}

// Both inner types are dereferenced unchecked, so they must not be null once the classes match.
// The id takes part too: identical dictionaries under different ids are different types.
bool ArrowDictionaryType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowDictionaryType>();
  return o && o->id_ == id_ && o->ordered_ == ordered_ && o->indexType_->equals(*indexType_) &&
         o->valueType_->equals(*valueType_);
}

// Run ends and values are whole fields, so their names and metadata count as well as their types.
bool ArrowRunEndEncodedType::equals(const ArrowDataType& other) const {
  const auto* o = other.as<ArrowRunEndEncodedType>();
  return o && o->runEnds_ == runEnds_ && o->values_ == values_;
}

}  // namespace tandrel
