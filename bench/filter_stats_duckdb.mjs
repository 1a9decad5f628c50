// Times DuckDB on the work of filter_bench and stats_bench, as their peer figures: a folded
// contains filter on one column, and per column the filled count, the distinct count of the folded
// text, min, max and the ten most frequent folded values. DuckDB is installed in a scratch
// directory, never into the repository:
//
//   mkdir -p /tmp/duckdb-bench && (cd /tmp/duckdb-bench && npm install @duckdb/node-api)
//   node bench/filter_stats_duckdb.mjs [FILE] [--runs N] [--threads N] [--module-dir DIR]
//        [--word WORD] [--filter-column C] [--stats-columns C1,C2] [--plain]
//
// FILE defaults to /tmp/tarnix-data/large.csv, runs to 5, DIR to $DUCKDB_DIR or /tmp/duckdb-bench,
// threads to DuckDB's own default, the word to "lyon" on column city, the statistics columns to
// city,code. The file is read once beforehand so that every run finds it in the page cache; every
// figure is the median of the runs, each run reading the CSV file from scratch. The statistics
// query reads the file once (a materialized CTE feeds both the summary and the top list); --plain
// also times the same figures as two ordinary statements, each reading the file.

import { loadDuckDB, warmPageCache, median, sqlString, ident } from './duckdb_support.mjs';

function parseArgs(argv) {
    const args = {
        file: '/tmp/tarnix-data/large.csv',
        runs: 5,
        threads: null,
        moduleDir: process.env.DUCKDB_DIR || '/tmp/duckdb-bench',
        word: 'lyon',
        filterColumn: 'city',
        statsColumns: ['city', 'code'],
        plain: false,
    };
    for (let i = 0; i < argv.length; ++i) {
        const a = argv[i];
        if (a === '--runs') args.runs = Math.max(1, parseInt(argv[++i], 10));
        else if (a === '--threads') args.threads = parseInt(argv[++i], 10);
        else if (a === '--module-dir') args.moduleDir = argv[++i];
        else if (a === '--word') args.word = argv[++i];
        else if (a === '--filter-column') args.filterColumn = argv[++i];
        else if (a === '--stats-columns') args.statsColumns = argv[++i].split(',');
        else if (a === '--plain') args.plain = true;
        else args.file = a;
    }
    return args;
}

// The folded text of a column, whatever type DuckDB read it as (the engine folds cell text).
function folded(c) {
    return `strip_accents(lower(CAST(${c} AS VARCHAR)))`;
}

// One statement per column: the summary and the top list share one read of the file.
function statsQuery(source, column) {
    const c = ident(column);
    return `WITH t AS MATERIALIZED (SELECT ${c} AS v, ${folded(c)} AS f FROM ${source}),
      s AS (SELECT count(v) AS filled, count(DISTINCT f) AS distinct_values, min(v) AS lo,
                   max(v) AS hi FROM t),
      top AS (SELECT f, count(*) AS n FROM t WHERE f IS NOT NULL GROUP BY f
              ORDER BY n DESC, f LIMIT 10)
    SELECT s.*, (SELECT list(f || '=' || n ORDER BY n DESC, f) FROM top) AS top FROM s`;
}

// The same figures as two plain statements, each reading the file: the summary, then the top list.
function statsQueriesPlain(source, column) {
    const c = ident(column);
    const f = folded(c);
    return [
        `SELECT count(${c}), count(DISTINCT ${f}), min(${c}), max(${c}) FROM ${source}`,
        `SELECT ${f} AS f, count(*) AS n FROM ${source} WHERE ${c} IS NOT NULL GROUP BY f
         ORDER BY n DESC, f LIMIT 10`,
    ];
}

// Wall time and CPU time (every thread of this process, DuckDB's workers included) per run.
// A list of statements counts as one run.
async function timeQuery(connection, sql, runs) {
    const statements = Array.isArray(sql) ? sql : [sql];
    const times = [];
    const cpu = [];
    let rows = null;
    for (let run = 0; run < runs; ++run) {
        const start = process.hrtime.bigint();
        const startCpu = process.cpuUsage();
        for (const statement of statements) {
            const reader = await connection.runAndReadAll(statement);
            rows = reader.getRows();
        }
        const used = process.cpuUsage(startCpu);
        times.push(Number(process.hrtime.bigint() - start) / 1e9);
        cpu.push((used.user + used.system) / 1e6);
    }
    return { times, cpu, rows };
}

function show(label, { times, cpu, rows }) {
    const runs = times.map((t) => t.toFixed(3)).join(' ');
    const first = rows && rows.length > 0 ? rows[0].map((v) => String(v)).join(' | ') : '';
    console.log(`${label}: median ${median(times).toFixed(3)} s, cpu ${median(cpu).toFixed(3)} s` +
        `  (runs ${runs})`);
    console.log(`    ${first.length > 300 ? first.slice(0, 300) + '...' : first}`);
}

async function main() {
    const args = parseArgs(process.argv.slice(2));
    const { DuckDBInstance } = await loadDuckDB(args.moduleDir);
    warmPageCache(args.file);

    const options = args.threads ? { threads: String(args.threads) } : {};
    const instance = await DuckDBInstance.create(':memory:', options);
    const connection = await instance.connect();
    const threads = await connection.runAndReadAll("SELECT current_setting('threads')");
    console.log(`file ${args.file}, DuckDB threads ${threads.getRows()[0][0]}, ${args.runs} runs`);

    const source = `read_csv(${sqlString(args.file)})`;
    const pattern = sqlString(`%${args.word}%`);
    const filter = `SELECT count(*) FROM ${source}
      WHERE strip_accents(lower(${ident(args.filterColumn)})) LIKE ${pattern}`;
    show(`filter ${args.filterColumn} contains ${args.word}`,
         await timeQuery(connection, filter, args.runs));

    for (const column of args.statsColumns) {
        show(`stats ${column}`, await timeQuery(connection, statsQuery(source, column), args.runs));
        if (args.plain) {
            show(`stats ${column} (two plain statements)`,
                 await timeQuery(connection, statsQueriesPlain(source, column), args.runs));
        }
    }
    connection.closeSync();
    instance.closeSync();
}

await main();
