// Reports every "printers" event, then runs the calls that the test hands
// out at /__next one after another and reports each answer (or, for a call
// with a count, that many calls in flight at once and a tally of answers).
// A call with "background" is reported when it ends, while the next calls
// run; one with "navigate" then goes to that address: after its answer
// with "await", else without waiting for it, "after" milliseconds (0 if
// not given) after the call.
function report(body) {
  return fetch("/__report", { method: "POST", headers: { "Content-Type": "application/json" },
                              body: JSON.stringify(body) });
}
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  if (!window.tamvo) {
    await report({ error: "no page API" });
    return;
  }
  await tamvo.listen("printers", (e) => report({ event: e.event, payload: e.payload }));
  await report({ ready: true, page: location.pathname });
  for (;;) {
    let next;
    try {
      next = await (await fetch("/__next", { cache: "no-store" })).json();
    } catch (e) {
      await pause(100);
      continue;
    }
    if (!next.id) {
      await pause(50);
      continue;
    }
    if (next.count) {
      // A burst: all the calls at once, reported as each distinct answer with its count.
      const answers = await Promise.all(Array.from({ length: next.count }, () =>
        tamvo.invoke(next.command, next.args).then((v) => "ok " + JSON.stringify(v),
                                                   (e) => "error " + String(e))));
      const counts = {};
      for (const a of answers) counts[a] = (counts[a] || 0) + 1;
      await report({ id: next.id, counts });
      continue;
    }
    if (next.navigate && !next.await) {
      tamvo.invoke(next.command, next.args).catch(() => {});
      if (next.after) await pause(next.after);
      location.href = next.navigate;
      return;
    }
    const answered = tamvo.invoke(next.command, next.args).then(
      (value) => report({ id: next.id, ok: true, value: value === undefined ? null : value }),
      (e) => report({ id: next.id, ok: false, error: typeof e === "string" ? e : String(e) }));
    if (next.background) continue;
    await answered;
    if (next.navigate) {
      location.href = next.navigate;
      return;
    }
  }
}
main();
