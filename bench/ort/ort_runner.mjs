// Runs ONNX Runtime for the embedding benchmark's side-by-side mode: one JSON request per
// line on standard input, one JSON answer per line on standard output.
//   {"op":"load","session":S,"path":P,"threads":N}       -> {"ok":true}
//   {"op":"input","input":I,"batch":B,"seq":L,"ids":[...],"mask":[...]} -> {"ok":true}
//   {"op":"run","session":S,"input":I,"vectors":bool}   -> {"seconds":T[,"vectors":[[...]]]}
// The time is that of session.run alone, measured here.
import { createInterface } from 'node:readline';
import ort from 'onnxruntime-node';

const sessions = new Map();
const inputs = new Map();
const reply = (o) => process.stdout.write(JSON.stringify(o) + '\n');

for await (const line of createInterface({ input: process.stdin })) {
  if (!line.trim()) continue;
  try {
    const r = JSON.parse(line);
    if (r.op === 'load') {
      sessions.set(r.session, await ort.InferenceSession.create(r.path, {
        intraOpNumThreads: r.threads,
        interOpNumThreads: 1,
        executionMode: 'sequential',
        graphOptimizationLevel: 'all',
      }));
      reply({ ok: true });
    } else if (r.op === 'input') {
      const dims = [r.batch, r.seq];
      inputs.set(r.input, {
        input_ids: new ort.Tensor('int64', BigInt64Array.from(r.ids, BigInt), dims),
        attention_mask: new ort.Tensor('int64', BigInt64Array.from(r.mask, BigInt), dims),
      });
      reply({ ok: true });
    } else if (r.op === 'run') {
      const session = sessions.get(r.session), feeds = inputs.get(r.input);
      const t0 = process.hrtime.bigint();
      const out = await session.run(feeds);
      const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
      const answer = { seconds };
      if (r.vectors) {
        const e = out.embedding, h = e.dims[1];
        answer.vectors = [];
        for (let b = 0; b < e.dims[0]; ++b) answer.vectors.push(Array.from(e.data.slice(b * h, (b + 1) * h)));
      }
      reply(answer);
    } else {
      reply({ error: `unknown op ${r.op}` });
    }
  } catch (e) {
    reply({ error: String(e && e.message ? e.message : e) });
  }
}
