// The names a procedure body introduces (declared, assigned, counted, Set), gathered through every
// nested block; shared by the procedure-local binding of calls and by checks run before a macro.
#pragma once

#include <string>
#include <vector>

#include "parser/stmt.h"
#include "types/hash_map.h"

namespace vantrel {

// The statement lists nested directly inside a statement, in source order: If then and else, loop
// bodies, every Case arm then Case Else, With bodies. None for other statements.
std::vector<const StmtList*> vba_statement_sub_bodies(const VbaStmt& stmt);

// The name a statement introduces for itself (see below), or null.
const std::string* vba_introduced_name(const VbaStmt& stmt);

// Adds every name the statements introduce, nested blocks included: the names of assignments (Const
// too), Dim in all its forms, ReDim, element and member assignments and Set; For and For Each
// counters; the bare name of a With over a variable.
void collect_vba_declared_names(const StmtList& statements, HashSet<std::string>& names);

// Adds the names the statements assign a value with `name = value` (Const aside), nested blocks included.
void collect_vba_assigned_names(const StmtList& statements, HashSet<std::string>& names);

// Adds the names the statements declare, as Option Explicit asks: with Dim (every form), Static, ReDim
// or Const, nested blocks included.
void collect_vba_explicit_names(const StmtList& statements, HashSet<std::string>& names);

// The names the statements declare with Dim (every form) or Static, nested blocks included; those
// declared Static also go to `statics`.
void collect_vba_dim_names(const StmtList& statements, HashSet<std::string>& dimmed, HashSet<std::string>& statics);

}  // namespace vantrel
