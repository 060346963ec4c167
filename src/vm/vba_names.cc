// Name collection over a procedure body: which names a procedure introduces for itself. A walk over
// the statement tree with an explicit work list; it never evaluates or changes anything.
#include "vm/vba_names.h"

namespace vantrel {

// Returns a pointer into the statement itself, so it stays valid only as long as the tree does.
// DimList and Static fall to the default and give null, so callers unwrap their declarations
// themselves. WorksheetsAdd gives null when its variable text is empty, and a With gives a name
// only when its target is a plain variable.
const std::string* vba_introduced_name(const VbaStmt& stmt) {
    switch (stmt.kind()) {
        case StmtKind::Assign: return &stmt.as<VbaStmt::Assign>()->name;
        case StmtKind::Dim: return &stmt.as<VbaStmt::Dim>()->name;
        case StmtKind::DimArray: return &stmt.as<VbaStmt::DimArray>()->name;
        case StmtKind::ReDim: return &stmt.as<VbaStmt::ReDim>()->name;
        case StmtKind::ArrayAssign: return &stmt.as<VbaStmt::ArrayAssign>()->name;
        case StmtKind::MemberAssign: return &stmt.as<VbaStmt::MemberAssign>()->name;
        case StmtKind::DimUserType: return &stmt.as<VbaStmt::DimUserType>()->name;
        case StmtKind::DimUserTypeArray: return &stmt.as<VbaStmt::DimUserTypeArray>()->name;
        case StmtKind::MemberPathAssign: return &stmt.as<VbaStmt::MemberPathAssign>()->name;
        case StmtKind::IndexedMemberAssign: return &stmt.as<VbaStmt::IndexedMemberAssign>()->name;
        case StmtKind::Set: return &stmt.as<VbaStmt::Set>()->name;
        case StmtKind::WorksheetsAdd: {
            const std::string& variable = stmt.as<VbaStmt::WorksheetsAdd>()->variable;
            return variable.empty() ? nullptr : &variable;
        }
        case StmtKind::For: return &stmt.as<VbaStmt::For>()->variable;
        case StmtKind::ForEach: return &stmt.as<VbaStmt::ForEach>()->variable;
        case StmtKind::WithObject: {
            // get_if yields null unless the target node holds the Variable alternative, so a With
            // over any other target introduces no name.
            const auto* variable = std::get_if<WithTargetExpr::Variable>(&stmt.as<VbaStmt::WithObject>()->target.node);
            return variable != nullptr ? &variable->name : nullptr;
        }
        default: return nullptr;
    }
}

// The pointers point into the statement, so they live as long as it does. An If always yields two
// lists, even when the else list is empty. A Select Case yields one list per arm and then its Case
// Else list.
std::vector<const StmtList*> vba_statement_sub_bodies(const VbaStmt& stmt) {
    switch (stmt.kind()) {
        case StmtKind::If: {
            const auto& branch = *stmt.as<VbaStmt::If>();
            return {&branch.then_body, &branch.else_body};
        }
        case StmtKind::For: return {&stmt.as<VbaStmt::For>()->body};
        case StmtKind::ForEach: return {&stmt.as<VbaStmt::ForEach>()->body};
        case StmtKind::DoLoop: return {&stmt.as<VbaStmt::DoLoop>()->body};
        case StmtKind::SelectCase: {
            const auto& select = *stmt.as<VbaStmt::SelectCase>();
            std::vector<const StmtList*> bodies;
            // One slot per arm plus one for Case Else, so none of the pushes below reallocate.
            bodies.reserve(select.arms.size() + 1);
            for (const VbaCaseArm& arm : select.arms) bodies.push_back(&arm.body);
            bodies.push_back(&select.else_body);
            return bodies;
        }
        case StmtKind::WithSheet: return {&stmt.as<VbaStmt::WithSheet>()->body};
        case StmtKind::WithObject: return {&stmt.as<VbaStmt::WithObject>()->body};
        default: return {};
    }
}

namespace {

// Calls visit on every statement, nested blocks included. Blocks nest as deep as the source does, so
// the walk keeps its own list instead of recursing.
template <typename Visit>
void walk_statements(const StmtList& statements, Visit visit) {
    // The work list is a stack, so the visit order is not source order. For example, an If pushes
    // then and else, and its else body is walked first. Every caller only fills a set, so the
    // order does not change any result.
    std::vector<const StmtList*> pending{&statements};
    while (!pending.empty()) {
        const StmtList* list = pending.back();
        pending.pop_back();
        for (const SpannedVbaStmt& spanned : *list) {
            visit(spanned.stmt);
            // A statement is visited before its bodies are queued, so it is always seen before
            // anything nested inside it.
            for (const StmtList* body : vba_statement_sub_bodies(spanned.stmt)) pending.push_back(body);
        }
    }
}

}  // namespace

// vba_introduced_name gives null for DimList and Static, so the lambda unwraps them and takes each
// declaration's own name. Every other statement gives its name directly. The set is only added to,
// never cleared, and a name that repeats is kept once.
void collect_vba_declared_names(const StmtList& statements, HashSet<std::string>& names) {
    walk_statements(statements, [&](const VbaStmt& stmt) {
        const std::vector<VbaStmt>* declarations = nullptr;
        // At most one of these two matches: as<> gives null when the statement is of another kind.
        if (const auto* dims = stmt.as<VbaStmt::DimList>()) declarations = &dims->declarations;
        if (const auto* statics = stmt.as<VbaStmt::Static>()) declarations = &statics->declarations;
        if (declarations == nullptr) {
            if (const std::string* name = vba_introduced_name(stmt)) names.insert(*name);
            return;
        }
        for (const VbaStmt& declaration : *declarations) {
            if (const std::string* name = vba_introduced_name(declaration)) names.insert(*name);
        }
    });
}

void collect_vba_assigned_names(const StmtList& statements, HashSet<std::string>& names) {
    walk_statements(statements, [&](const VbaStmt& stmt) {
        // A Const is an Assign with constant set. It is left out here and counted by
        // collect_vba_explicit_names instead.
        if (const auto* assign = stmt.as<VbaStmt::Assign>(); assign != nullptr && !assign->constant) {
            names.insert(assign->name);
        }
    });
}

// ReDim and Const names are gathered here, then Dim and Static names through
// collect_vba_dim_names. That second walk goes over the whole tree again.
void collect_vba_explicit_names(const StmtList& statements, HashSet<std::string>& names) {
    walk_statements(statements, [&](const VbaStmt& stmt) {
        if (const auto* redim = stmt.as<VbaStmt::ReDim>()) names.insert(redim->name);
        if (const auto* constant = stmt.as<VbaStmt::Assign>(); constant != nullptr && constant->constant) {
            names.insert(constant->name);
        }
    });
    // Only the full list of declared names matters here, so the Static subset goes to a local set
    // that is dropped.
    HashSet<std::string> statics;
    collect_vba_dim_names(statements, names, statics);
}

// Any statement that is neither a DimList nor a Static goes to add as it stands, with is_static
// false. Whether it counts depends only on vba_declarator_name giving a name for it.
void collect_vba_dim_names(const StmtList& statements, HashSet<std::string>& dimmed, HashSet<std::string>& statics) {
    walk_statements(statements, [&](const VbaStmt& stmt) {
        // Each name goes into dimmed before it can go into statics, so statics always stays a
        // subset of dimmed.
        const auto add = [&](const VbaStmt& declaration, bool is_static) {
            if (const std::string* name = vba_declarator_name(declaration)) {
                dimmed.insert(*name);
                if (is_static) statics.insert(*name);
            }
        };
        if (const auto* dims = stmt.as<VbaStmt::DimList>()) {
            for (const VbaStmt& declaration : dims->declarations) add(declaration, false);
        } else if (const auto* kept = stmt.as<VbaStmt::Static>()) {
            for (const VbaStmt& declaration : kept->declarations) add(declaration, true);
        } else {
            add(stmt, false);
        }
    });
}

}  // namespace vantrel
