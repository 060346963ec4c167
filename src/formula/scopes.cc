// The LET and LAMBDA scope stack, one per thread so evaluations on different threads never meet.
// No reference into the stack outlives a call here: a nested LET may push while an outer body runs.
#include "formula/scopes.h"

#include <memory>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

// Invariant: `below` is at most the frame's own index; a lookup goes from the frame to frame below - 1.
struct ScopeFrame {
    LambdaScope values;
    std::optional<std::pair<std::string, NamedLambda>> named;  // a name of `values` that is a LAMBDA too
    std::size_t below = 0;
};

struct ScopeStack {
    std::vector<ScopeFrame> frames;
    std::size_t named_count = 0;  // frames holding a named LAMBDA: none, and calls need no lookup
};

// The thread's stack, made at its first frame and freed with its last: a thread_local with a destructor
// would have the C library allocate when a thread first meets it, aborting the process when that fails.
[[gnu::tls_model("initial-exec")]] thread_local ScopeStack* current = nullptr;

const ScopeStack& scope_stack() {
    static const ScopeStack none;
    return current != nullptr ? *current : none;
}

void push_frame(ScopeFrame frame) {
    std::unique_ptr<ScopeStack> made;
    if (current == nullptr) made = std::make_unique<ScopeStack>();
    ScopeStack& stack = made ? *made : *current;
    const bool named = frame.named.has_value();
    stack.frames.push_back(std::move(frame));
    if (named) ++stack.named_count;
    if (made) current = made.release();
}

// The innermost frame binding the name, along the frames its lookups see, and the value bound there.
std::pair<const ScopeFrame*, const Value*> frame_binding(std::string_view name) {
    const auto& frames = scope_stack().frames;
    // This build of Abseil has its own string_view type, which its string hash expects.
    const absl::string_view key(name.data(), name.size());
    for (std::size_t i = frames.size(); i > 0;) {
        const ScopeFrame& frame = frames[i - 1];
        const auto it = frame.values.find(key);
        if (it != frame.values.end()) return {&frame, &it->second};
        i = frame.below;
    }
    return {nullptr, nullptr};
}

}  // namespace

void push_lambda_scope(LambdaScope scope) {
    push_frame(ScopeFrame{std::move(scope), std::nullopt, scope_stack().frames.size()});
}

void push_named_lambda_scope(const std::string& name, Value value, const FormulaExpr& lambda) {
    const std::size_t depth = scope_stack().frames.size();
    LambdaScope values;
    values.emplace(name, std::move(value));
    push_frame(ScopeFrame{std::move(values), std::pair(name, NamedLambda{&lambda, depth}), depth});
}

void push_lambda_call_scope(LambdaScope scope, std::size_t depth) {
    push_frame(ScopeFrame{std::move(scope), std::nullopt, depth});
}

void pop_lambda_scope() {
    if (current == nullptr) return;
    if (current->frames.back().named) --current->named_count;
    current->frames.pop_back();
    if (!current->frames.empty()) return;
    delete current;
    current = nullptr;
}

std::optional<Value> lookup_lambda_binding(std::string_view name) {
    const Value* value = frame_binding(name).second;
    if (value == nullptr) return std::nullopt;
    return *value;
}

const NamedLambda* lookup_named_lambda(std::string_view name) {
    if (scope_stack().named_count == 0) return nullptr;
    const ScopeFrame* frame = frame_binding(name).first;
    if (frame == nullptr || !frame->named || frame->named->first != name) return nullptr;
    return &frame->named->second;
}

namespace {

// No formula can name this field: the parser reads no control character.
constexpr std::string_view kReferenceField = "\x01reference";

}  // namespace

Value reference_binding(const CellRect& rect) {
    Record record;
    record.fields.emplace_back(std::string(kReferenceField),
                               Value(Array({Value(std::int64_t{rect.first_row}), Value(std::int64_t{rect.first_col}),
                                            Value(std::int64_t{rect.last_row}), Value(std::int64_t{rect.last_col})})));
    return Value(std::move(record));
}

std::optional<CellRect> bound_reference(const Value& value) {
    if (!value.is(ValueTag::Record)) return std::nullopt;
    const Value* corners = value.record().find(kReferenceField);
    if (corners == nullptr || !corners->is(ValueTag::Array) || corners->array().size() != 4) return std::nullopt;
    const Array& c = corners->array();
    return CellRect{static_cast<std::uint32_t>(c[0].integer()), static_cast<std::uint32_t>(c[1].integer()),
                    static_cast<std::uint32_t>(c[2].integer()), static_cast<std::uint32_t>(c[3].integer())};
}

}  // namespace vantrel
