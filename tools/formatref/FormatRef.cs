// Writes the expected texts of the formatting reference table with Mono's implementation of
// the classic .NET composite formatting, invariant culture. Run by hand through regenerate.sh
// (see README.md): mono FormatRef.exe cases.txt > tests/engine/core/FormatReference.inc
// With "-" as the case file it reads cases from standard input and prints one result per line.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Text;
using System.Threading;

// A script number that is a float with an integral value: "D" and "X" format it as the
// integer it equals (scripts cannot tell 5 from 5.0); every other format sees the double.
class ScriptNumber : IFormattable {
    readonly double value;
    public ScriptNumber(double v) { value = v; }
    public string ToString(string format, IFormatProvider provider) {
        if (!string.IsNullOrEmpty(format) && "DdXx".IndexOf(format[0]) >= 0 && IntegralLong(value)) {
            // A standard format: the letter and a precision from 0 to 99 ("X2", "D005").
            bool standard = true;
            int precision = 0;
            for (int i = 1; i < format.Length && standard; ++i) {
                if (format[i] < '0' || format[i] > '9') standard = false;
                else if ((precision = precision * 10 + (format[i] - '0')) > 99) standard = false;
            }
            if (standard) return ((long)value).ToString(format, provider);
        }
        return value.ToString(format, provider);
    }
    public override string ToString() { return value.ToString(CultureInfo.InvariantCulture); }
    public static bool IntegralLong(double v) {
        return Math.Floor(v) == v && v >= -9223372036854775808.0 && v < 9223372036854775808.0;
    }
}

static class FormatRef {
    static double ParseDouble(string s) {
        if (s.StartsWith("0x")) return BitConverter.Int64BitsToDouble(Convert.ToInt64(s.Substring(2), 16));
        if (s == "-0") return BitConverter.Int64BitsToDouble(unchecked((long)0x8000000000000000UL));
        return double.Parse(s, NumberStyles.Float, CultureInfo.InvariantCulture);
    }
    static float ParseFloat(string s) {
        if (s.StartsWith("0x"))
            return BitConverter.ToSingle(BitConverter.GetBytes(Convert.ToInt32(s.Substring(2), 16)), 0);
        if (s == "-0") return -0.0f;
        return float.Parse(s, NumberStyles.Float, CultureInfo.InvariantCulture);
    }
    static string Bits(double d) { return "0x" + BitConverter.DoubleToInt64Bits(d).ToString("X16"); }
    static string Bits(float f) { return "0x" + BitConverter.ToInt32(BitConverter.GetBytes(f), 0).ToString("X8"); }

    // One argument "type:value" -> the object handed to String.Format and its exact form for
    // the table (doubles and floats as their bits, so no parser stands between the two sides).
    static object Arg(string source, string text, out string exact) {
        int colon = text.IndexOf(':');
        string type = colon < 0 ? text : text.Substring(0, colon);
        string v = colon < 0 ? "" : text.Substring(colon + 1);
        exact = type + ":" + v;
        if (source == "script") {
            switch (type) {
                case "int": return long.Parse(v, CultureInfo.InvariantCulture);
                case "num": {
                    double d = ParseDouble(v);
                    exact = "num:" + Bits(d);
                    if (ScriptNumber.IntegralLong(d)) return new ScriptNumber(d);
                    return d;
                }
                case "bool": return v == "true";
                case "str": return v;
                case "nil": return null;
            }
        } else {
            switch (type) {
                case "double": { double d = ParseDouble(v); exact = "double:" + Bits(d); return d; }
                case "float": { float f = ParseFloat(v); exact = "float:" + Bits(f); return f; }
                case "int8": return sbyte.Parse(v, CultureInfo.InvariantCulture);
                case "uint8": return byte.Parse(v, CultureInfo.InvariantCulture);
                case "int16": return short.Parse(v, CultureInfo.InvariantCulture);
                case "uint16": return ushort.Parse(v, CultureInfo.InvariantCulture);
                case "int32": return int.Parse(v, CultureInfo.InvariantCulture);
                case "uint32": return uint.Parse(v, CultureInfo.InvariantCulture);
                case "int64": return long.Parse(v, CultureInfo.InvariantCulture);
                case "uint64": return ulong.Parse(v, CultureInfo.InvariantCulture);
                case "bool": return v == "true";
                case "str": return v;
            }
        }
        throw new ArgumentException("unknown argument " + text + " for " + source);
    }

    // A case line: source <TAB> format <TAB> arguments separated by blanks.
    static bool Run(string line, out string row, out string result) {
        string[] parts = line.Split('\t');
        if (parts.Length != 3) throw new ArgumentException("expected 3 fields: " + line);
        string source = parts[0], format = parts[1];
        if (source != "native" && source != "script") throw new ArgumentException("bad source: " + line);
        var args = new List<object>();
        var exact = new List<string>();
        foreach (string a in parts[2].Split(new[] { ' ' }, StringSplitOptions.RemoveEmptyEntries)) {
            string e;
            args.Add(Arg(source, a, out e));
            exact.Add(e);
        }
        bool ok = true;
        try {
            result = string.Format(CultureInfo.InvariantCulture, format, args.ToArray());
        } catch (FormatException) {
            ok = false;
            result = format;  // ours: the placeholder stays as written
        }
        if (result.IndexOfAny(new[] { '\t', '\n', '\r' }) >= 0) throw new ArgumentException("tab or line break in result: " + line);
        row = source + "\t" + format + "\t" + string.Join(" ", exact) + "\t" + (ok ? "ok" : "throws") + "\t" + result;
        return ok;
    }

    static int Main(string[] argv) {
        Thread.CurrentThread.CurrentCulture = CultureInfo.InvariantCulture;
        var utf8 = new UTF8Encoding(false);
        var stdout = new StreamWriter(Console.OpenStandardOutput(), utf8);
        stdout.NewLine = "\n";
        if (argv.Length != 1) {
            Console.Error.WriteLine("usage: mono FormatRef.exe cases.txt|-");
            return 2;
        }
        bool interactive = argv[0] == "-";
        TextReader input = interactive ? new StreamReader(Console.OpenStandardInput(), utf8)
                                       : new StreamReader(argv[0], utf8);
        var rows = new List<string>();
        int ok = 0, throws = 0;
        for (string line; (line = input.ReadLine()) != null;) {
            if (line.Length == 0 || line.StartsWith("#")) continue;
            string row, result;
            if (Run(line, out row, out result)) ++ok; else ++throws;
            if (interactive) stdout.WriteLine((row.Contains("\tthrows\t") ? "THROWS " : "") + result);
            else rows.Add(row);
        }
        if (!interactive) {
            stdout.WriteLine("// Generated by tools/formatref from tools/formatref/cases.txt; do not edit by hand.");
            stdout.WriteLine("// Rows: source, format, arguments, ok|throws, expected text (tab-separated).");
            stdout.WriteLine("R\"formatref(");
            foreach (string r in rows) stdout.WriteLine(r);
            stdout.WriteLine(")formatref\"");
            Console.Error.WriteLine(rows.Count + " cases: " + ok + " formatted, " + throws + " rejected by .NET");
        }
        stdout.Flush();
        return 0;
    }
}
