// Parsing speed of whole VBA modules: time per line must stay flat as modules grow (linear parsing).
// Builds its own module text; never reads files.
#include <benchmark/benchmark.h>

#include <string>

#include "parser/module.h"

namespace {

// A module of `lines` lines made of Subs that mix the usual statement shapes.
std::string make_module(int lines) {
    static const char* const kBody[] = {
        "    Dim i As Long, total As Double, name As String",
        "    total = 0: name = \"row \" & CStr(n)",
        "    For i = 1 To n Step 2",
        "        total = total + Cells(i, 2).Value * 1.5 - (i Mod 3) ^ 2",
        "        If total > 100 And Not done Then",
        "            Range(\"A1\").Offset(i, 0).Value = total",
        "        ElseIf total < 0 Then",
        "            Worksheets(\"Data\").Cells(i, 3).Value = -total",
        "        Else",
        "            Call Report(i, total, \"ok\")",
        "        End If",
        "    Next i",
        "    Select Case total",
        "        Case Is > 1000: result = \"big\"",
        "        Case 1 To 999, 0: result = WorksheetFunction.Max(total, 1)",
        "        Case Else: result = Empty",
        "    End Select",
        "    With Range(\"B2:D10\")",
        "        .Value = Application.WorksheetFunction.Sum(Range(\"A1:A10\"))",
        "    End With",
        "    On Error Resume Next",
        "    Err.Raise 513, \"bench\", \"message \" & i",
        "    Do While i > 0: i = i - 1: Loop",
        "    r = Cells(Rows.Count, 1).End(xlUp).Row",
        "    LogLine \"done\", r",
    };
    const int body_lines = static_cast<int>(std::size(kBody));
    std::string text = "Option Explicit\n";
    int written = 1;
    for (int sub = 0; written < lines; ++sub) {
        text += "Sub Work" + std::to_string(sub) + "(ByVal n As Long, done)\n";
        for (const char* line : kBody) (text += line) += '\n';
        text += "End Sub\n";
        written += body_lines + 2;
    }
    return text;
}

void BM_ParseModule(benchmark::State& state) {
    const std::string source = make_module(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        vantrel::VbaModule module = vantrel::parse_vba_module(source);
        benchmark::DoNotOptimize(module.subs.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_ParseModule)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One statement whose expression is a chain of n terms: a left spine n nodes deep.
void BM_ParseLongChain(benchmark::State& state) {
    std::string source = "Sub t()\nx = 1";
    for (int i = 1; i < state.range(0); ++i) source += " + 1";
    source += "\nEnd Sub\n";
    for (auto _ : state) {
        vantrel::VbaModule module = vantrel::parse_vba_module(source);
        benchmark::DoNotOptimize(module.subs.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseLongChain)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

}  // namespace
