// Times DuckDB sorting a CSV file by one numeric and one text column, as the peer figure for
// sort_bench. DuckDB is installed in a scratch directory, never into the repository:
//
//   mkdir -p /tmp/duckdb-bench && (cd /tmp/duckdb-bench && npm install @duckdb/node-api)
//   node bench/sort_duckdb.mjs [FILE] [--runs N] [--threads N] [--only numeric|text]
//                              [--numeric COLUMN] [--text COLUMN] [--module-dir DIR]
//
// FILE defaults to /tmp/tarnix-data/large.csv, runs to 5, DIR to $DUCKDB_DIR or /tmp/duckdb-bench,
// threads to DuckDB's own default, the columns to amount and name; both queries run unless --only
// picks one. Each query reads the file and writes the sorted ids (column id) into a temporary
// table, which is dropped before the next run;
// every figure is the median of the runs. The file is read once beforehand so that every run
// finds it in the page cache.

import { loadDuckDB, warmPageCache, median, sqlString, ident } from './duckdb_support.mjs';

function parseArgs(argv) {
    const args = {
        file: '/tmp/tarnix-data/large.csv',
        runs: 5,
        threads: null,
        only: null,
        numeric: 'amount',
        text: 'name',
        moduleDir: process.env.DUCKDB_DIR || '/tmp/duckdb-bench',
    };
    for (let i = 0; i < argv.length; ++i) {
        const a = argv[i];
        if (a === '--runs') args.runs = Math.max(1, parseInt(argv[++i], 10));
        else if (a === '--threads') args.threads = parseInt(argv[++i], 10);
        else if (a === '--module-dir') args.moduleDir = argv[++i];
        else if (a === '--only') args.only = argv[++i];
        else if (a === '--numeric') args.numeric = argv[++i];
        else if (a === '--text') args.text = argv[++i];
        else args.file = a;
    }
    return args;
}

async function main() {
    const args = parseArgs(process.argv.slice(2));
    const { DuckDBInstance } = await loadDuckDB(args.moduleDir);
    warmPageCache(args.file);

    const options = args.threads ? { threads: String(args.threads) } : {};
    const instance = await DuckDBInstance.create(':memory:', options);
    const connection = await instance.connect();
    const threads = await connection.run("SELECT current_setting('threads') AS t");
    const threadCount = (await threads.getRows())[0][0];

    const source = `read_csv(${sqlString(args.file)})`;
    const numeric = ident(args.numeric);
    const text = ident(args.text);
    const queries = [
        [
            'numeric',
            `numeric (${args.numeric})`,
            `CREATE TEMP TABLE s AS SELECT id FROM ${source} ORDER BY ${numeric}`,
        ],
        [
            'text',
            `text (folded ${args.text})`,
            `CREATE TEMP TABLE s AS SELECT id FROM ${source} ORDER BY lower(strip_accents(${text}))`,
        ],
    ];

    console.log(`file ${args.file}, DuckDB threads ${threadCount}, ${args.runs} runs`);
    for (const [kind, label, sql] of queries) {
        if (args.only && args.only !== kind) continue;
        const times = [];
        const cpus = [];
        for (let run = 0; run < args.runs; ++run) {
            await connection.run('DROP TABLE IF EXISTS s');
            const cpuStart = process.cpuUsage();
            const start = process.hrtime.bigint();
            await connection.run(sql);
            times.push(Number(process.hrtime.bigint() - start) / 1e9);
            const cpu = process.cpuUsage(cpuStart);  // every thread of the process
            cpus.push((cpu.user + cpu.system) / 1e6);
        }
        const rows = await connection.run('SELECT count(*) FROM s');
        const count = (await rows.getRows())[0][0];
        await connection.run('DROP TABLE IF EXISTS s');
        const shown = times.map((t) => t.toFixed(3)).join(' ');
        console.log(
            `${label}: median ${median(times).toFixed(3)} s (cpu ${median(cpus).toFixed(3)} s)` +
                `  (runs ${shown}; ${count} rows)`,
        );
    }
    connection.closeSync();
    instance.closeSync();
}

await main();
