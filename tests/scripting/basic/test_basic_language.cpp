/*
 * Runs short scripts in the BASIC dialect and compares everything they print with an expected
 * text. Qt Test fills a table from each _data slot, then calls the slot of the same name once per
 * row: one pair takes whole programs, the other takes single expressions and puts Print in front
 * of them. Each row builds its own ScriptRig and passes if the text returned by run() matches
 * exactly. In that text "|" separates the output of successive Print statements, and the values of
 * one Print stand a space apart.
 */
#include "script_rig.h"

#include <QtTest>

// Small programs and what they print, one row per language feature.
class TestBasicLanguage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The column names and types declared here must match the QFETCH lines in programs(), because
    // Qt looks them up by name at run time, not when compiling.
    void programs_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("printed");
        auto row = [](const char* name, const char* source, const char* printed) {
            QTest::newRow(name) << QString::fromUtf8(source) << QString::fromUtf8(printed);
        };
        // Lexical structure
        row("comments", "' a comment\nPrint 1 ' after\nREM whole line\nrem: Print 2\nPrint 3",
            "1|3");
        row("continuation", "x = 1 + _\n    2\nPrint x", "3");
        row("colon separates", "a = 1: b = 2: Print a + b", "3");
        row("names ignore case", "Dim Total\ntotal = 4\nPRINT TOTAL", "4");
        row("string quotes doubled", "Print \"say \"\"hi\"\"\"", "say \"hi\"");
        // No random value is written down. Rnd(-1) followed by Randomize 5 restarts the sequence,
        // so the next Rnd must equal the saved a. Rnd(0) then repeats that last number, and one
        // more Rnd moves on to a different one. The row relies on Print evaluating its items from
        // left to right.
        row("Rnd(-1) and Randomize repeat a sequence",
            "x = Rnd(-1)\nRandomize 5\na = Rnd\nx = Rnd(-1)\nRandomize 5\nPrint a = Rnd, a = "
            "Rnd(0), a <> Rnd",
            "True True True");
        // The & directly after a digit has to be read as the joining operator, not as part of the
        // number or the start of a literal such as &HFF.
        row("number joined without spaces", "Print 5&\"x\"", "5x");
        // &HFFFF is a 16-bit Integer, so its bits mean -1 and not 65535. &O17 is 1 * 8 + 7 = 15.
        row("hex and octal", "Print &HFF, &O17, &HFFFF", "255 15 -1");
        row("number literals", "Print 1.5E3, .25, 2147483647 + 1", "1500 0.25 2147483648");
        // Declarations and assignment
        row("implicit variables", "x = 2\ny = x * 3\nPrint y", "6");
        // Here a variable set to Nothing answers True to IsEmpty, whereas in VBScript Nothing is
        // an object reference and not Empty.
        row("Let and Set", "Let a = 5\nSet b = Nothing\nPrint a, IsEmpty(b)", "5 True");
        row("Const", "Const Pi2 = 6.28, Name = \"N\"\nConst Neg = -Pi2\nPrint Pi2, Name, Neg",
            "6.28 N -6.28");
        // The number in Dim is the highest index, not the size: a(2) has elements 0 to 2, and
        // a(1), never assigned, stays Empty.
        row("Dim array",
            "Dim a(2)\na(0) = \"x\"\na(2) = 3\nPrint UBound(a), a(0), a(2), IsEmpty(a(1))",
            "2 x 3 True");
        row("two dimensions",
            "Dim m(1, 2)\nm(1, 2) = 7\nm(0, 1) = 5\nPrint m(1, 2) + m(0, 1), UBound(m, 2)", "12 2");
        // Preserve keeps a(0) and a(1) while the array grows, and the new a(2) starts Empty. The
        // plain ReDim afterwards drops the old values.
        row("ReDim Preserve",
            "ReDim a(1)\na(0) = 1: a(1) = 2\nReDim Preserve a(3)\na(3) = 4\n"
            "Print a(0), a(1), IsEmpty(a(2)), a(3)\nReDim a(1)\nPrint IsEmpty(a(0))",
            "1 2 True 4|True");
        row("arrays are values", "a = Array(1, 2)\nb = a\nb(0) = 9\nPrint a(0), b(0)", "1 9");
        // Erase empties the elements but keeps the bounds, so UBound is still 1.
        row("Erase", "a = Array(1, 2)\nErase a\nPrint IsEmpty(a(0)), UBound(a)", "True 1");
        // Operators and coercions
        row("precedence", "Print 2 + 3 * 4, (2 + 3) * 4, -2 ^ 2, 2 ^ 3 ^ 2, 2 ^ -1",
            "14 20 -4 64 0.5");
        row("integer division and Mod", "Print 7 \\ 2, -7 \\ 2, 7 Mod 3, -7 Mod 3, 7.5 \\ 2",
            "3 -3 1 -1 4");
        row("division is floating", "Print 7 / 2, 1 / 3", "3.5 0.333333333333333");
        row("Long overflows to Double", "x = 2147483647\nx = x + 1\nPrint x, TypeName(x)",
            "2147483648 Double");
        row("Integer widens to Long", "x = 32767 + 1\nPrint TypeName(32767), TypeName(x)",
            "Integer Long");
        row("concatenation", "Print \"a\" & 1 & True & Null & 2.5", "a1True2.5");
        // Plus joins only when both sides are text. With one number the text is converted to a
        // Double, so "1" + 2 is 3.
        row("plus joins strings, adds numbers",
            "Print \"1\" + \"2\", \"1\" + 2, 1 + 2, TypeName(\"1\" + 2)", "12 3 3 Double");
        // Text that is not a number is not converted and ranks above any number. Text that reads
        // as a number compares by value, as "10" = 10 in the next row shows.
        row("a text is greater than a number", "Print \"x\" > 10, \"x\" < 10", "True False");
        row("comparisons",
            "Print 1 < 2, \"a\" < \"b\", \"B\" < \"a\", 2 = 2.0, \"10\" = 10, 3 <> 3",
            "True True True True True False");
        row("logic on Booleans",
            "Print True And False, True Or False, Not True, True Xor True, "
            "False Eqv False, True Imp False",
            "False True False False True False");
        // On numbers these work bit by bit: 12 is 1100 and 10 is 1010, so And leaves 1000, which
        // is 8. Not 0 sets every bit, which is -1.
        row("logic on numbers", "Print 12 And 10, 12 Or 3, Not 0, 5 Xor 1", "8 15 -1 4");
        // A comparison with Null gives Null, not False. False And Null is still False, because the
        // other side cannot change the result.
        row("Null spreads", "x = Null + 1\nPrint IsNull(x), IsNull(Null = 1), False And Null",
            "True True False");
        row("Empty is zero and empty text", "Print e + 1, \"[\" & e & \"]\", e = 0, e = \"\"",
            "1 [] True True");
        // Read as Not (1 = 2), which is True. If Not bound tighter, (Not 1) = 2 would compare -2
        // with 2 and print False.
        row("Not binds looser than comparison", "Print Not 1 = 2", "True");
        // Control flow
        row("block If",
            "x = 5\nIf x > 3 Then\n Print \"big\"\nElseIf x > 1 Then\n Print \"mid\"\n"
            "Else\n Print \"small\"\nEnd If\nIf x < 0 Then\nPrint 1\nElse\nPrint 2\nEnd If",
            "big|2");
        // Statements joined by a colon belong to the branch they follow, so the "!" is printed
        // only when the condition holds.
        row("single-line If",
            "x = 1\nIf x = 1 Then Print \"one\" : Print \"!\" Else Print \"other\"\n"
            "If x = 2 Then Print \"two\" Else Print \"not two\"",
            "one|!|not two");
        row("Null condition is false", "If Null Then Print 1 Else Print 2", "2");
        row("Select Case",
            "For Each v In Array(1, 4, 7, 12, 0)\nSelect Case v\n"
            "Case 1, 2: Print \"small\"\nCase 3 To 8: Print \"mid\"\nCase Is > 10: Print \"big\"\n"
            "Case Else: Print \"other\"\nEnd Select\nNext",
            "small|mid|mid|big|other");
        row("Select Case strings",
            "s = \"G01\"\nSelect Case s\nCase \"G00\"\nPrint 0\nCase \"G01\", \"G02\"\n"
            "Print 1\nEnd Select",
            "1");
        // The counter runs 10, 7, 4, 1 and stops because -2 is below the limit. Step 0.5 is exact
        // in binary, so the second loop does reach 1.
        row("For Step",
            "For i = 10 To 1 Step -3: Print i: Next\nFor i = 0 To 1 Step 0.5: Print i: Next i",
            "10|7|4|1|0|0.5|1");
        // The counter is stepped before the limit is tested, so it ends at 4, one step beyond the
        // last pass.
        row("For leaves counter past end", "For i = 1 To 3: Next\nPrint i", "4");
        row("For with no passes", "For i = 5 To 1: Print i: Next\nPrint \"done\"", "done");
        row("For Each", "s = 0\nFor Each x In Array(1, 2, 3)\ns = s + x\nNext\nPrint s", "6");
        row("Do While", "i = 0\nDo While i < 3\ni = i + 1\nLoop\nPrint i", "3");
        row("Do Until", "i = 0\nDo Until i >= 3\ni = i + 1\nLoop\nPrint i", "3");
        row("Loop While runs once", "i = 10\nDo\ni = i + 1\nLoop While i < 3\nPrint i", "11");
        row("Loop Until", "i = 0\nDo\ni = i + 2\nLoop Until i > 5\nPrint i", "6");
        row("While Wend", "i = 0\nWhile i < 4\ni = i + 1\nWend\nPrint i", "4");
        // Leaving by Exit For skips the step, so i stays 3. The variable j is never set before the
        // loop and counts up from Empty, which acts as 0.
        row("Exit For and Exit Do",
            "For i = 1 To 10\nIf i = 3 Then Exit For\nNext\n"
            "Do\nj = j + 1\nIf j = 4 Then Exit Do\nLoop\nPrint i, j",
            "3 4");
        row("nested loops exit inner only",
            "For i = 1 To 2\nFor j = 1 To 5\nIf j = 2 Then Exit For\nNext\nPrint i & \",\" & "
            "j\nNext",
            "1,2|2,2");
        // Procedures
        row("Function result", "Function Twice(x)\nTwice = x * 2\nEnd Function\nPrint Twice(21)",
            "42");
        // In the last call the parentheses enclose only the first argument, not the argument list,
        // so Show still receives 5 and 6.
        row("Sub with and without Call",
            "Sub Show(a, b)\nPrint a & b\nEnd Sub\nShow 1, 2\nCall Show(3, 4)\nShow (5), 6",
            "12|34|56");
        row("ByRef is the default", "Sub Inc(n)\nn = n + 1\nEnd Sub\nx = 1\nInc x\nPrint x", "2");
        row("ByVal copies", "Sub Inc(ByVal n)\nn = n + 1\nEnd Sub\nx = 1\nInc x\nPrint x", "1");
        // The argument is the whole expression (x) + 0, so Inc changes a temporary value and x
        // stays 1.
        row("expression argument is a copy",
            "Sub Inc(n)\nn = n + 1\nEnd Sub\nx = 1\nInc (x) + 0\nPrint x", "1");
        row("locals are private", "Sub S()\nDim x\nx = 5\nEnd Sub\nx = 1\nS\nPrint x", "1");
        row("globals are shared",
            "Sub S()\ncount = count + 1\nEnd Sub\ncount = 0\nS\nS\nPrint count", "2");
        row("recursion",
            "Function Fact(n)\nIf n <= 1 Then\nFact = 1\nElse\nFact = n * Fact(n - 1)\n"
            "End If\nEnd Function\nPrint Fact(10)",
            "3628800");
        // Exit Function returns whatever was last assigned to the function's name: F(True) leaves
        // with 1, while F(False) goes on to 2.
        row("Exit Sub and Exit Function",
            "Function F(x)\nF = 1\nIf x Then Exit Function\nF = 2\nEnd Function\n"
            "Sub S()\nPrint \"a\"\nExit Sub\nPrint \"b\"\nEnd Sub\nPrint F(True), F(False)\nS",
            "1 2|a");
        row("procedure defined after use",
            "Print Later()\nFunction Later()\nLater = \"ok\"\nEnd Function", "ok");
        // Assigning an array copies it, but passing it ByRef does not, so the write inside Fill
        // reaches v.
        row("array passed ByRef", "Sub Fill(a)\na(0) = 7\nEnd Sub\nDim v(1)\nFill v\nPrint v(0)",
            "7");
        // Errors handled by the script
        row("On Error Resume Next",
            "On Error Resume Next\nx = 1 / 0\nPrint Err.Number, Err.Description\nErr.Clear\nPrint "
            "Err.Number",
            "11 Division by zero|0");
        row("resume skips only the failing statement",
            "On Error Resume Next\nPrint \"a\"\nx = CInt(\"z\")\nPrint \"b\"", "a|b");
        row("Err.Raise",
            "On Error Resume Next\nErr.Raise 1234, \"Mine\", \"custom\"\n"
            "Print Err.Number, Err.Source, Err.Description",
            "1234 Mine custom");
        row("On Error GoTo 0 clears Err",
            "On Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\nPrint Err.Number", "0");
        // Bad has no handler of its own, so the error ends it at once and the caller goes on after
        // the call. Err keeps the number 11 for the caller to read.
        row("error in a callee resumes in the caller",
            "Sub Bad()\nx = 1 / 0\nPrint \"not here\"\nEnd Sub\nOn Error Resume Next\nBad\nPrint "
            "Err.Number",
            "11");
    }
    void programs() {
        QFETCH(QString, source);
        QFETCH(QString, printed);
        ScriptRig rig;
        QCOMPARE(rig.run(source), printed);
    }

    // The function library: each expression and the text it prints.
    void library_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("printed");
        // The expression doubles as the row's name, so a failure shows what was evaluated. Keep
        // expressions distinct, since Qt warns about duplicate names.
        auto row = [](const char* expression, const char* printed) {
            QTest::newRow(expression)
                << QString::fromUtf8(expression) << QString::fromUtf8(printed);
        };
        // Strings
        row("Len(\"G01 X1\")", "6");
        row("Len(123)", "3");
        row("Left(\"G01 X1\", 3) & \"|\" & Right(\"G01 X1\", 2) & \"|\" & Left(\"ab\", 9)",
            "G01|X1|ab");
        row("Mid(\"N10 G01\", 5) & \"|\" & Mid(\"N10 G01\", 2, 2) & \"|\" & Mid(\"ab\", 9) & \"|\"",
            "G01|10||");
        // Positions count from 1 and 0 means not found: 1, then 7 when the search starts at 2,
        // then 0, joined as "170".
        row("InStr(\"X1 Y2 X3\", \"X\") & InStr(2, \"X1 Y2 X3\", \"X\") & InStr(\"abc\", \"z\")",
            "170");
        row("InStr(1, \"abc\", \"B\", 1) & InStr(1, \"abc\", \"B\", 0) & InStr(\"abc\", \"\")",
            "201");
        row("InStrRev(\"X1 Y2 X3\", \"X\") & InStrRev(\"X1 Y2 X3\", \"X\", 5)", "71");
        row("UCase(\"g01x\") & LCase(\"AbC\")", "G01Xabc");
        row("\"[\" & Trim(\"  a b  \") & \"][\" & LTrim(\" a \") & \"][\" & RTrim(\" a \") & \"]\"",
            "[a b][a ][ a]");
        row("Replace(\"X1 X2 X3\", \"X\", \"U\")", "U1 U2 U3");
        row("Replace(\"X1 X2 X3\", \"X\", \"U\", 1, 2)", "U1 U2 X3");
        row("Replace(\"aXbx\", \"x\", \"-\", 1, -1, 1)", "a-b-");
        // With a start position the result begins there too: from position 3 the text is "cabc",
        // and without its b that is "cac".
        row("Replace(\"abcabc\", \"b\", \"\", 3)", "cac");
        row("Join(Split(\"a,b,,c\", \",\"), \"+\") & \" \" & UBound(Split(\"a,b,,c\", \",\"))",
            "a+b++c 3");
        // Splitting empty text gives an array with no elements, hence -1. A limit of 2 leaves the
        // rest unsplit in the last piece, "b c".
        row("UBound(Split(\"\")) & \" \" & UBound(Split(\"a b c\", \" \", 2)) & \" \" & Split(\"a "
            "b c\", \" \", 2)(1)",
            "-1 1 b c");
        row("Join(Array(1, \"x\", True))", "1 x True");
        row("\"[\" & Space(3) & \"]\" & String(3, \"ab\") & String(2, 65)", "[   ]aaaAA");
        row("StrReverse(\"G01\")", "10G");
        row("StrComp(\"a\", \"b\") & StrComp(\"b\", \"a\") & StrComp(\"A\", \"a\", 1) & "
            "StrComp(\"A\", \"a\")",
            "-110-1");
        row("Chr(65) & Asc(\"A\") & Asc(\"Abc\")", "A6565");
        // Conversions
        row("CStr(1.5) & CStr(True) & CStr(-0.25)", "1.5True-0.25");
        // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Round follows the
        // same rule further down.
        row("CInt(2.5) & \" \" & CInt(3.5) & \" \" & CInt(\"12\") & \" \" & CInt(-2.5)",
            "2 4 12 -2");
        row("CLng(\"123456\") + 1", "123457");
        row("CDbl(\"1.25\") * 2", "2.5");
        // CSng keeps only single precision, so its 1.1 is no longer the Double 1.1.
        row("CSng(1.1) = 1.1", "False");
        row("CBool(1) & CBool(0) & CBool(\"true\")", "TrueFalseTrue");
        row("TypeName(CInt(1)) & TypeName(CLng(1)) & TypeName(CDbl(1)) & TypeName(CDate(1))",
            "IntegerLongDoubleDate");
        row("Hex(255) & \" \" & Hex(-1) & \" \" & Oct(8)", "FF FFFF 10");
        row("FormatNumber(1234.5)", "1,234.50");
        // Maths
        row("Int(-2.5) & \" \" & Fix(-2.5) & \" \" & Int(2.7)", "-3 -2 2");
        row("Abs(-3) & \" \" & Sgn(-2) & Sgn(0) & Sgn(5) & \" \" & Sqr(16)", "3 -101 4");
        row("Round(2.5) & \" \" & Round(3.5) & \" \" & Round(1.2345, 2) & \" \" & Round(-1.5)",
            "2 4 1.23 -2");
        row("Round(Atn(1) * 4, 6) & \" \" & Round(Sin(0), 3) & \" \" & Cos(0) & \" \" & "
            "Round(Tan(0.5), 4)",
            "3.141593 0 1 0.5463");
        row("Round(Exp(1), 5) & \" \" & Log(1) & \" \" & Round(Log(Exp(2)), 9)", "2.71828 0 2");
        row("Rnd() >= 0 And Rnd() < 1", "True");

        // Checks
        row("IsNumeric(\"1.5\") & IsNumeric(\"x\") & IsNumeric(3) & IsNumeric(Null)",
            "TrueFalseTrueFalse");
        row("IsEmpty(Empty) & IsEmpty(\"\") & IsNull(Null) & IsArray(Array()) & IsArray(1)",
            "TrueFalseTrueTrueFalse");
        row("IsDate(\"2024-05-01\") & IsDate(\"nope\") & IsDate(#1/2/2024#)", "TrueFalseTrue");
        row("VarType(Empty) & VarType(Null) & VarType(1) & VarType(70000) & VarType(1.5) & "
            "VarType(\"s\") & VarType(True)",
            "01235811");
        // 8204 is 8192, the array flag, plus 12 for Variant.
        row("VarType(Array()) & TypeName(Array()) & TypeName(Null) & TypeName(\"\")",
            "8204Variant()NullString");
        row("UBound(Array(1, 2, 3)) & LBound(Array(1, 2, 3)) & UBound(Array())", "20-1");
        // Dates
        row("Year(#5/17/2024#) & \"-\" & Month(#5/17/2024#) & \"-\" & Day(#5/17/2024#)",
            "2024-5-17");
        row("Hour(#5/17/2024 14:05:09#) & \":\" & Minute(#5/17/2024 14:05:09#) & \":\" & "
            "Second(#5/17/2024 14:05:09#)",
            "14:5:9");
        row("Weekday(#5/17/2024#) & \" \" & Weekday(#5/17/2024#, 2)", "6 5");
        row("CDate(\"2024-05-17\")", "5/17/2024");
        row("CDate(\"2024-05-17 14:30\")", "5/17/2024 2:30:00 PM");
        // One month after January 31 is cut back to the last day of February, the 29th in the leap
        // year 2024.
        row("DateAdd(\"d\", 20, #1/15/2024#) & \" \" & DateAdd(\"m\", 1, #1/31/2024#)",
            "2/4/2024 2/29/2024");
        row("DateAdd(\"h\", 25, #1/1/2024#)", "1/2/2024 1:00:00 AM");
        // DateDiff counts calendar boundaries crossed, not elapsed time: December 31 to January 1
        // is one day, yet one month and one year.
        row("DateDiff(\"d\", #1/1/2024#, #3/1/2024#) & \" \" & DateDiff(\"m\", #12/31/2023#, "
            "#1/1/2024#) & \" \" & DateDiff(\"yyyy\", #12/31/2023#, #1/1/2024#)",
            "60 1 1");
        row("DateDiff(\"s\", #1/1/2024 10:00:00#, #1/1/2024 10:01:30#)", "90");
        // Month 13 rolls over into January of the next year. A time with no date part prints
        // without a date.
        row("DateSerial(2024, 13, 1) & \" \" & TimeSerial(1, 2, 3)", "1/1/2025 1:02:03 AM");
        row("#1/2/2024# + 1", "1/3/2024");
        // The clock differs on each run, so only bounds are checked.
        row("Year(Now) >= 2024 And Len(Date) > 0 And Timer >= 0 And Len(Time) > 0", "True");
        // Message and input boxes without a host answer OK and nothing
        row("MsgBox(\"hello\") & \"[\" & InputBox(\"name?\") & \"]\"", "1[]");
    }
    // The text goes after a single Print, so a row that checks several calls joins them with &
    // into one expression.
    void library() {
        QFETCH(QString, expression);
        QFETCH(QString, printed);
        ScriptRig rig;
        QCOMPARE(rig.run(QStringLiteral("Print ") + expression), printed);
    }
};

QTEST_GUILESS_MAIN(TestBasicLanguage)
#include "test_basic_language.moc"
