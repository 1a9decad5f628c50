// Writes the Parquet test fixtures of this directory with DuckDB (a real writer), and for each
// source table (types, nested, groups) the values it holds as a TSV file computed from the table
// itself, never from a Parquet file, so the tests compare our reader with what the writer was
// given.
//
// Run (needs Node.js 18+; the DuckDB package stays out of the repository):
//   mkdir -p /tmp/pq-gen && (cd /tmp/pq-gen && npm install @duckdb/node-api)
//   NODE_MODULES_DIR=/tmp/pq-gen/node_modules node testdata/parquet/generate.mjs
//
// TSV layout: a header of `name:kind` columns (kind: text, float, double, interval), then one
// line per row. Cells are canonical text: NULL is \N; integers and decimals as DuckDB prints them;
// booleans true/false; strings, blobs and UUIDs as upper-case hex of their bytes; dates as days
// since 1970-01-01; times and timestamps as integers in the column's stored unit; intervals as
// months,days,milliseconds; lists as [a,b] and structs as {a,b} with their elements in the same
// canonical form.

import { createRequire } from 'node:module';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = process.env.NODE_MODULES_DIR ?? '/tmp/pq-gen/node_modules';
const require = createRequire(path.join(modules, '..', 'package.json'));
const { DuckDBInstance } = require('@duckdb/node-api');

const db = await DuckDBInstance.create(':memory:');
const con = await db.connect();
const run = (sql) => con.run(sql);
const rows = async (sql) => (await con.runAndReadAll(sql)).getRows();

await run(`SET threads = 1`);
await run(`SET TimeZone = 'UTC'`);
await run(`CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')`);

// NULL in about one row of nine, at a different phase per column.
const nul = (k, expr) => `CASE WHEN (i + ${k}) % 9 = 0 THEN NULL ELSE ${expr} END`;

await run(`CREATE TABLE types AS SELECT
  i AS id,
  ${nul(1, 'i % 2 = 0')} AS b,
  ${nul(2, '((i * 37) % 256 - 128)::TINYINT')} AS i8,
  ${nul(3, '((i * 1237) % 65536 - 32768)::SMALLINT')} AS i16,
  ${nul(4, '((i * 2654435761) % 4294967296 - 2147483648)::INTEGER')} AS i32,
  ${nul(5, '(i * 123456789012345 - 4611686018427387904)::BIGINT')} AS i64,
  ${nul(6, '((i * 37) % 256)::UTINYINT')} AS u8,
  ${nul(7, '((i * 1237) % 65536)::USMALLINT')} AS u16,
  ${nul(8, '((i * 2654435761) % 4294967296)::UINTEGER')} AS u32,
  ${nul(1, "'18446744073709551615'::UBIGINT - (i * 1000)::UBIGINT")} AS u64,
  ${nul(2, `CASE i WHEN 10 THEN 'nan'::FLOAT WHEN 11 THEN 'inf'::FLOAT WHEN 12 THEN '-inf'::FLOAT
                  WHEN 13 THEN '-0.0'::FLOAT ELSE (i / 7.0 - 20)::FLOAT END`)} AS f32,
  ${nul(3, `CASE i WHEN 10 THEN 'nan'::DOUBLE ELSE i * 1.1e10 / 3 - 1e11 END`)} AS f64,
  ${nul(4, '(((i * 17) % 19999 - 9999) / 10)::DECIMAL(4,1)')} AS d4,
  ${nul(5, '(((i * 98765432109) % 999999999999999 - 500000000000000) // 1000 + ((i * 7) % 1000) * 0.001)::DECIMAL(18,3)')} AS d18,
  ${nul(6, "((i - 150) * 12345678901234567890123::DECIMAL(38,0))::DECIMAL(38,10)")} AS d38,
  ${nul(7, "CASE WHEN i % 13 = 0 THEN '' ELSE 'row-' || i || CASE WHEN i % 5 = 0 THEN ' été ✓' ELSE '' END END")} AS s,
  ${nul(8, "['red', 'green', 'blue'][i % 3 + 1]")} AS lowcard,
  ${nul(1, "unhex(printf('%02x00ff', i % 256))")} AS bin,
  ${nul(2, "DATE '1970-01-01' + (i * 97 - 10000)::INTEGER")} AS dt,
  ${nul(3, "TIME '00:00:00' + to_microseconds(i * 287123457)")} AS tm,
  ${nul(4, "TIMESTAMP '1969-06-01' + to_microseconds(i * 86400000123)")} AS ts,
  ${nul(5, "(TIMESTAMP '1969-06-01' + to_microseconds(i * 86400000123))::TIMESTAMP_MS")} AS ts_ms,
  ${nul(6, "(TIMESTAMP '1969-06-01' + to_microseconds(i * 86400000123))::TIMESTAMP_NS")} AS ts_ns,
  ${nul(7, "(TIMESTAMP '2001-02-03' + to_microseconds(i * 999999))::TIMESTAMPTZ")} AS tstz,
  ${nul(8, 'md5(i::VARCHAR)::UUID')} AS u,
  ${nul(1, 'to_months(i % 13) + to_days(i) + to_milliseconds(i * 1000 + 7)')} AS iv,
  ${nul(2, `('{"k":' || i || '}')::JSON`)} AS js,
  ${nul(3, "(['sad', 'ok', 'happy'][i % 3 + 1])::mood")} AS e
  FROM range(300) r(i)`);

const typesExpected = {
  id: 'id::VARCHAR', b: 'b::VARCHAR', i8: 'i8::VARCHAR', i16: 'i16::VARCHAR', i32: 'i32::VARCHAR',
  i64: 'i64::VARCHAR', u8: 'u8::VARCHAR', u16: 'u16::VARCHAR', u32: 'u32::VARCHAR',
  u64: 'u64::VARCHAR', 'f32:float': 'f32::VARCHAR', 'f64:double': 'f64::VARCHAR',
  d4: 'd4::VARCHAR', d18: 'd18::VARCHAR', d38: 'd38::VARCHAR', s: 'hex(s)', lowcard: 'hex(lowcard)',
  bin: 'hex(bin)', dt: "(dt - DATE '1970-01-01')::VARCHAR", tm: "datediff('microsecond', TIME '00:00:00', tm)::VARCHAR",
  ts: 'epoch_us(ts)::VARCHAR', ts_ms: 'epoch_ms(ts_ms)::VARCHAR', ts_ns: 'epoch_ns(ts_ns)::VARCHAR',
  tstz: 'epoch_us(tstz)::VARCHAR', u: "upper(replace(u::VARCHAR, '-', ''))",
  'iv:interval': "CASE WHEN iv IS NULL THEN NULL ELSE (id % 13) || ',' || id || ',' || (id * 1000 + 7) END",
  js: 'hex(js::VARCHAR)', e: 'hex(e::VARCHAR)',
};

// Lists with NULL and empty values, lists of lists, structs (holding lists), lists of structs,
// maps, fixed-size arrays.
const canonInt = (x) => `coalesce(${x}::VARCHAR, '\\N')`;
const listOf = (l, f, v = 'x') =>
  `CASE WHEN ${l} IS NULL THEN NULL ELSE '[' || array_to_string(list_transform(${l}, ${v} -> ${f(v)}), ',') || ']' END`;
await run(`CREATE TABLE nested AS SELECT
  i AS id,
  CASE i % 6 WHEN 0 THEN NULL WHEN 1 THEN []::INTEGER[]
       WHEN 2 THEN [i::INTEGER, NULL, (i + 1)::INTEGER]
       ELSE list_transform(range(i % 5), x -> (x * i)::INTEGER) END AS li,
  CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN ['a' || i, NULL] ELSE ['', 'b' || i, 'c'] END AS ls,
  CASE WHEN i % 5 = 0 THEN NULL
       ELSE list_slice([[i::INTEGER], NULL, []::INTEGER[], [1, 2, NULL]], 1, i % 4 + 1) END AS ll,
  CASE WHEN i % 4 = 0 THEN NULL
       ELSE {'a': CASE WHEN i % 3 = 0 THEN NULL ELSE i::INTEGER END, 'b': 'x' || i} END AS st,
  CASE WHEN i % 7 = 0 THEN NULL
       ELSE {'x': CASE WHEN i % 2 = 0 THEN NULL ELSE [i::INTEGER, (i * 2)::INTEGER] END, 'y': i::BIGINT * 3} END AS sl,
  CASE WHEN i % 8 = 0 THEN NULL
       ELSE list_transform(range(i % 3), x -> CASE WHEN x = 1 THEN NULL
            ELSE {'k': 'k' || x, 'v': CASE WHEN i % 2 = 0 THEN NULL ELSE x::INTEGER END} END) END AS lst,
  CASE WHEN i % 5 = 0 THEN NULL
       ELSE map_from_entries(list_transform(range(i % 4), x -> {'k': 'key' || x, 'v': CASE WHEN x = 2 THEN NULL ELSE (x * i)::INTEGER END})) END AS m,
  array_value(i::INTEGER, (i + 1)::INTEGER, (i + 2)::INTEGER) AS arr
  FROM range(200) r(i)`);

const structCanon = (fields) => `'{' || ${fields.join(" || ',' || ")} || '}'`;
const nestedExpected = {
  id: 'id::VARCHAR',
  li: listOf('li', canonInt),
  ls: listOf('ls', (x) => `coalesce(hex(${x}), '\\N')`),
  ll: listOf('ll', (x) => `coalesce(${listOf(x, canonInt, 'y')}, '\\N')`),
  st: `CASE WHEN st IS NULL THEN NULL ELSE ${structCanon([canonInt('st.a'), "coalesce(hex(st.b), '\\N')"])} END`,
  sl: `CASE WHEN sl IS NULL THEN NULL ELSE ${structCanon([`coalesce(${listOf('sl.x', canonInt)}, '\\N')`, canonInt('sl.y')])} END`,
  lst: listOf('lst', (x) => `CASE WHEN ${x} IS NULL THEN '\\N' ELSE ${structCanon([`coalesce(hex(${x}.k), '\\N')`, canonInt(`${x}.v`)])} END`),
  m: `CASE WHEN m IS NULL THEN NULL ELSE '[' || array_to_string(list_transform(map_entries(m), x -> ${structCanon(["hex(x.key)", canonInt('x.value')])}), ',') || ']' END`,
  arr: listOf('arr', canonInt),
};

// Several row groups (DuckDB groups at least 2048 rows).
await run(`CREATE TABLE groups AS SELECT
  i AS id,
  'name-' || (i * 7919 % 6000) AS s,
  ${nul(4, '(i % 1000)::INTEGER')} AS n,
  CASE WHEN i % 10 = 0 THEN NULL ELSE list_transform(range(i % 3), x -> (x + i)::BIGINT) END AS l,
  (i % 100) / 4.0 AS d
  FROM range(6000) r(i)`);
const groupsExpected = {
  id: 'id::VARCHAR', s: 'hex(s)', n: 'n::VARCHAR', l: listOf('l', canonInt), 'd:double': 'd::VARCHAR',
};

const tiny = `SELECT i AS id, 'v' || i AS s FROM range(10) r(i)`;

async function write(name, table, options) {
  const file = path.join(here, name + '.parquet');
  await run(`COPY (SELECT * FROM ${table} ORDER BY id) TO '${file}' (FORMAT parquet, ${options})`);
}

// The values of `table`, in `id` order, in the canonical text of each column.
async function expect(table, expected) {
  const names = Object.keys(expected);
  const select = names.map((n) => `${expected[n]} AS "${n}"`).join(', ');
  const out = [names.join('\t')];
  for (const row of await rows(`SELECT ${select} FROM ${table} ORDER BY ${table}.id`)) {
    out.push(row.map((v) => (v === null ? '\\N' : String(v))).join('\t'));
  }
  writeFileSync(path.join(here, table + '.tsv'), out.join('\n') + '\n');
}

mkdirSync(here, { recursive: true });
await write('types_zstd', 'types', 'COMPRESSION zstd');
await write('types_v2_snappy', 'types', 'COMPRESSION snappy, PARQUET_VERSION V2');
await expect('types', typesExpected);
await write('nested_gzip', 'nested', 'COMPRESSION gzip');
await write('nested_v2_uncompressed', 'nested', 'COMPRESSION uncompressed, PARQUET_VERSION V2');
await expect('nested', nestedExpected);
await write('groups_zstd', 'groups', 'COMPRESSION zstd, ROW_GROUP_SIZE 2048');
await expect('groups', groupsExpected);
await run(`CREATE TABLE tiny AS ${tiny}`);
await write('codec_lz4_raw', 'tiny', 'COMPRESSION lz4_raw');
await write('codec_brotli', 'tiny', 'COMPRESSION brotli');
console.log('fixtures written to', here);
