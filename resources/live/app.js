// Live results for phones: the races of the day, a race's order of arrival,
// a trophy's general standings; and the big screen at the finish area
// (schermo.html), with the last finishers and the leaders of a race. Every
// value is put in as text (text nodes, never markup), and the page asks the
// server again every few seconds.
'use strict';

const POLL_MS = 2000;
const main = document.getElementById('contenuto');
const stato = document.getElementById('stato');

// An element with attributes and children; strings become text nodes.
function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'className') e.className = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) {
    if (c === null || c === undefined) continue;
    e.appendChild(typeof c === 'string' || typeof c === 'number' ? document.createTextNode(String(c)) : c);
  }
  return e;
}

function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
}

// Lower case without accents, for the search box.
function plain(s) {
  return String(s).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

function showState(ok) {
  const now = new Date();
  const hh = String(now.getHours()).padStart(2, '0');
  const mm = String(now.getMinutes()).padStart(2, '0');
  const ss = String(now.getSeconds()).padStart(2, '0');
  stato.className = ok ? '' : 'errore';
  stato.textContent = ok ? 'Aggiornato alle ' + hh + ':' + mm + ':' + ss : 'Connessione persa, nuovo tentativo…';
}

// Polls url and hands each answer to render (the turn ends when what render
// returns has settled; a render that throws counts as a failed answer); a
// failed answer is told in the header and tried again at the next turn. A
// page coming back into view (the phone taken out of a pocket, the browser
// brought back) asks at once, so it shows the results of now rather than of
// when it was left.
function poll(url, render) {
  let stopped = false;
  let busy = false;
  let timer = null;
  async function turn() {
    clearTimeout(timer);
    busy = true;
    try {
      const r = await fetch(url, { cache: 'no-store' });
      if (r.status === 404) {
        clear(main);
        main.appendChild(el('p', { className: 'nota' }, 'Non trovato. ', el('a', { href: '/' }, 'Torna alle gare del giorno')));
        stopped = true;
        return;
      }
      if (!r.ok) throw new Error(String(r.status));
      await render(await r.json());
      showState(true);
    } catch (e) {
      showState(false);
    } finally {
      busy = false;
      if (!stopped) timer = setTimeout(turn, POLL_MS);
    }
  }
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible' && !busy && !stopped) turn();
  });
  turn();
}

// ---- the races of the day
function racesPage() {
  document.title = 'Gare del giorno';
  clear(main);
  const title = el('h1', {}, 'Gare del giorno');
  const sub = el('p', { className: 'sotto' });
  const list = el('ul', { className: 'gare', id: 'gare' });
  main.append(title, sub, list);
  poll('/dati/gare', (data) => {
    sub.textContent = data.oggi;
    clear(list);
    if (data.gare.length === 0) {
      list.appendChild(el('li', {}, 'Nessuna gara oggi.'));
      return;
    }
    for (const g of data.gare) {
      const li = el('li', {},
        el('a', { className: 'gara', href: '/gara/' + g.id }, g.nome),
        el('div', { className: 'sotto' },
          [g.localita, g.data, g.partenza ? 'partenza ' + g.partenza : ''].filter(Boolean).join(' · ')),
        el('div', {}, g.arrivi === 1 ? '1 arrivo' : g.arrivi + ' arrivi'));
      if (g.idTrofeo > 0) {
        li.appendChild(el('a', { className: 'link', href: '/classifica/' + g.idTrofeo }, 'Classifica generale ' + g.trofeo));
      }
      list.appendChild(li);
    }
  });
}

// ---- a race's order of arrival
function racePage(id) {
  clear(main);
  const title = el('h1', { id: 'titolo' }, 'Ordine di arrivo');
  const sub = el('p', { className: 'sotto' });
  const search = el('input', { type: 'search', id: 'cerca', placeholder: 'Cerca nome o pettorale', 'aria-label': 'Cerca nome o pettorale' });
  const newest = el('input', { type: 'checkbox', id: 'recenti' });
  const trophy = el('a', { id: 'trofeo', hidden: '' });
  const controls = el('div', { className: 'comandi' }, search, el('label', {}, newest, ' Più recenti in alto'), trophy);
  const body = el('tbody', {});
  const table = el('table', { id: 'arrivi' },
    el('thead', {}, el('tr', {},
      el('th', { className: 'num' }, 'Pos.'), el('th', {}, 'Atleta'), el('th', {}, 'Cat.'),
      el('th', { className: 'num ora' }, 'Arrivo'), el('th', { className: 'num' }, 'Tempo'), el('th', { className: 'num' }, 'Punti'))),
    body);
  const empty = el('p', { className: 'nota', id: 'vuoto', hidden: '' }, 'Ancora nessun arrivo.');
  main.append(title, sub, controls, table, empty);

  let rows = [];
  let seen = null;  // positions already shown: the new ones are highlighted
  function draw() {
    const q = plain(search.value.trim());
    const list = newest.checked ? rows.slice().reverse() : rows;
    clear(body);
    for (const a of list) {
      if (q && !plain(a.nome).includes(q) && !String(a.pettorale).startsWith(q)) continue;
      const who = el('td', {}, el('span', { className: 'nome' }, a.nome));
      if (a.gruppo) who.appendChild(el('span', { className: 'gruppo' }, a.gruppo));
      if (a.pettorale) who.appendChild(el('span', { className: 'gruppo' }, 'pett. ' + a.pettorale));
      const points = a.iscritto ? el('td', { className: 'num' }, String(a.punti))
                                : el('td', { className: 'num nonIscritto' }, 'n.i.');
      const key = a.pos + '|' + a.nome;
      const tr = el('tr', { className: a.sesso + (seen && !seen.has(key) ? ' nuovo' : '') },
        el('td', { className: 'num' }, String(a.pos)), who, el('td', {}, a.categoria),
        el('td', { className: 'num ora' }, a.ora), el('td', { className: 'num' }, a.tempo || '—'), points);
      body.appendChild(tr);
    }
    empty.hidden = rows.length !== 0;
  }
  search.addEventListener('input', draw);
  newest.addEventListener('change', draw);
  poll('/dati/gara/' + id, (data) => {
    const g = data.gara;
    document.title = g.nome + ' - ordine di arrivo';
    title.textContent = g.nome;
    sub.textContent = [g.localita, g.data, (g.arrivi === 1 ? '1 arrivo' : g.arrivi + ' arrivi')].filter(Boolean).join(' · ');
    if (g.idTrofeo > 0) {
      trophy.textContent = 'Classifica ' + g.trofeo;
      trophy.setAttribute('href', '/classifica/' + g.idTrofeo);
      trophy.hidden = false;
    }
    rows = data.arrivi;
    draw();
    seen = new Set(rows.map((a) => a.pos + '|' + a.nome));
  });
}

// ---- a trophy's general standings: men, women and clubs
function standingsPage(id) {
  clear(main);
  const title = el('h1', { id: 'titolo' }, 'Classifica generale');
  const men = el('button', { type: 'button', 'aria-pressed': 'true', id: 'uomini' }, 'Uomini');
  const women = el('button', { type: 'button', 'aria-pressed': 'false', id: 'donne' }, 'Donne');
  const clubs = el('button', { type: 'button', 'aria-pressed': 'false', id: 'gruppi' }, 'Gruppi');
  const search = el('input', { type: 'search', id: 'cerca', placeholder: 'Cerca nome', 'aria-label': 'Cerca nome' });
  const head = el('tr', {});
  const body = el('tbody', {});
  const table = el('table', { id: 'classifica' }, el('thead', {}, head), body);
  const empty = el('p', { className: 'nota', hidden: '' }, 'Nessun atleta in classifica.');
  const note = el('p', { className: 'nota', id: 'regole' });
  main.append(title, el('div', { className: 'schede' }, men, women, clubs), el('div', { className: 'comandi' }, search),
    table, empty, note);

  let data = null;
  let shown = 'uomini';
  function headings(names) {
    clear(head);
    for (const [text, num] of names) head.appendChild(el('th', num ? { className: 'num' } : {}, text));
  }
  // A position: equal points share one; none for who has not run enough races.
  function pos(p) {
    return p > 0 ? String(p) : '—';
  }
  function draw() {
    if (!data) return;
    const q = plain(search.value.trim());
    clear(body);
    if (shown === 'gruppi') {
      headings([['Pos.', true], ['Gruppo', false], ['Atleti', true], ['Gare', true], ['Punti', true]]);
      for (const g of data.gruppi) {
        if (q && !plain(g.nome).includes(q)) continue;
        body.appendChild(el('tr', {},
          el('td', { className: 'num' }, pos(g.pos)), el('td', {}, el('span', { className: 'nome' }, g.nome)),
          el('td', { className: 'num' }, String(g.atleti)), el('td', { className: 'num' }, String(g.gare)),
          el('td', { className: 'num' }, String(g.punti))));
      }
      empty.textContent = 'Nessun gruppo in classifica.';
      empty.hidden = data.gruppi.length !== 0;
      return;
    }
    headings([['Pos.', true], ['Atleta', false], ['Cat.', false], ['Gare', true], ['Punti', true]]);
    const rows = shown === 'donne' ? data.donne : data.uomini;
    for (const r of rows) {
      if (q && !plain(r.nome).includes(q)) continue;
      const who = el('td', {}, el('span', { className: 'nome' }, r.nome));
      if (r.gruppo) who.appendChild(el('span', { className: 'gruppo' }, r.gruppo));
      const races = r.contate < r.gare ? r.contate + ' di ' + r.gare : String(r.gare);
      body.appendChild(el('tr', { className: shown === 'donne' ? 'F' : 'M' },
        el('td', { className: 'num' }, pos(r.pos)), who, el('td', {}, r.categoria),
        el('td', { className: 'num' }, races), el('td', { className: 'num' }, String(r.punti))));
    }
    empty.textContent = 'Nessun atleta in classifica.';
    empty.hidden = rows.length !== 0;
  }
  function choose(which) {
    shown = which;
    for (const b of [men, women, clubs]) b.setAttribute('aria-pressed', String(b.id === which));
    draw();
  }
  men.addEventListener('click', () => choose('uomini'));
  women.addEventListener('click', () => choose('donne'));
  clubs.addEventListener('click', () => choose('gruppi'));
  search.addEventListener('input', draw);
  poll('/dati/classifica/' + id, (d) => {
    data = d;
    document.title = 'Classifica ' + d.trofeo;
    title.textContent = 'Classifica generale ' + d.trofeo;
    note.textContent = d.nota || '';
    draw();
  });
}

// ---- the big screen at the finish area: a race's last finishers, newest
// at the top, and its leaders by sex, read from five metres away. It needs
// no hand: without a race in its address it shows the race the finish-entry
// window has chosen (else the last of today's races with arrivals, else the
// first of today's) and follows the window when it chooses another.
const SCREEN_ROWS = 8;
const SCREEN_LEADERS = 3;
// How long a finisher stays highlighted after appearing. The rows are drawn
// anew at every poll, so the highlight is a class kept for this long rather
// than an animation the next drawing would cut short.
const SCREEN_NEW_MS = 10000;

// A sex's first finishers by their place among that sex: ranked (paid)
// finishers only, as the standings count them.
function leaders(rows, sex) {
  return rows.filter((a) => a.sesso === sex && a.posSesso > 0 && a.iscritto)
    .sort((x, y) => x.posSesso - y.posSesso)
    .slice(0, SCREEN_LEADERS);
}

function chooseRace(day) {
  if (day.inEvidenza > 0) return day.inEvidenza;
  const running = day.gare.filter((g) => g.arrivi > 0);
  if (running.length > 0) return running[running.length - 1].id;
  return day.gare.length > 0 ? day.gare[0].id : 0;
}

function screenPage(fixedId) {
  document.title = 'Arrivi in diretta';
  clear(main);
  const title = el('h1', { id: 'titolo' }, 'Arrivi in diretta');
  const count = el('div', { id: 'conteggio' });
  const last = el('tbody', {});
  const lastTable = el('table', { id: 'ultimi' },
    el('colgroup', {}, el('col', { className: 'c-pos' }), el('col', { className: 'c-pett' }),
      el('col', { className: 'c-nome' }), el('col', { className: 'c-gruppo' }), el('col', { className: 'c-cat' }),
      el('col', { className: 'c-tempo' })),
    el('thead', {}, el('tr', {},
      el('th', { className: 'num' }, 'Pos.'), el('th', { className: 'num' }, 'Pett.'), el('th', {}, 'Atleta'),
      el('th', {}, 'Gruppo'), el('th', {}, 'Cat.'), el('th', { className: 'num' }, 'Tempo'))),
    last);
  const empty = el('p', { className: 'nota', id: 'vuoto', hidden: '' }, 'Ancora nessun arrivo.');
  function leaderBox(id, caption, sex) {
    const body = el('tbody', {});
    const box = el('section', { className: 'primi ' + sex },
      el('h2', {}, caption),
      el('table', { id: id },
        el('colgroup', {}, el('col', { className: 'c-pos' }), el('col', { className: 'c-nome' }),
          el('col', { className: 'c-tempo' })),
        body));
    return [box, body];
  }
  const [menBox, men] = leaderBox('uomini', 'Primi uomini', 'M');
  const [womenBox, women] = leaderBox('donne', 'Prime donne', 'F');
  main.append(
    el('header', { className: 'testata' }, title, count),
    el('section', { className: 'ultimi' }, el('h2', {}, 'Ultimi arrivati'), lastTable, empty),
    el('div', { className: 'podi' }, menBox, womenBox));

  let shownRace = 0;
  // When each arrival shown was first seen (0: there at the first drawing,
  // which highlights nothing).
  let firstSeen = null;
  const nameCell = (a) => el('td', { className: 'nome' }, a.nome);
  function drawLeaders(body, rows) {
    clear(body);
    for (const a of rows) {
      body.appendChild(el('tr', {},
        el('td', { className: 'num pos' }, String(a.posSesso)), nameCell(a),
        el('td', { className: 'num tempo' }, a.tempo || '—')));
    }
    if (rows.length === 0) body.appendChild(el('tr', { className: 'attesa' }, el('td', { colspan: '3' }, '—')));
  }
  function draw(data) {
    const g = data.gara;
    if (g.id !== shownRace) {
      shownRace = g.id;
      firstSeen = null;
    }
    const now = Date.now();
    const fresh = firstSeen === null;
    if (fresh) firstSeen = new Map();
    const known = new Map();
    for (const a of data.arrivi) {
      const key = a.pos + '|' + a.nome;
      known.set(key, firstSeen.has(key) ? firstSeen.get(key) : (fresh ? 0 : now));
    }
    firstSeen = known;
    document.title = g.nome + ' - arrivi';
    title.textContent = g.nome;
    count.textContent = 'Arrivati: ' + g.arrivi;
    const rows = data.arrivi;
    clear(last);
    for (const a of rows.slice(-SCREEN_ROWS).reverse()) {
      const since = firstSeen.get(a.pos + '|' + a.nome);
      last.appendChild(el('tr', { className: a.sesso + (since > 0 && now - since < SCREEN_NEW_MS ? ' nuovo' : '') },
        el('td', { className: 'num pos' }, String(a.pos)), el('td', { className: 'num pett' }, a.pettorale),
        nameCell(a), el('td', { className: 'gruppo' }, a.gruppo), el('td', { className: 'cat' }, a.categoria),
        el('td', { className: 'num tempo' }, a.tempo || '—')));
    }
    empty.hidden = rows.length !== 0;
    drawLeaders(men, leaders(rows, 'M'));
    drawLeaders(women, leaders(rows, 'F'));
  }

  if (fixedId) {
    poll('/dati/gara/' + fixedId, draw);
    return;
  }
  poll('/dati/gare', async (day) => {
    const id = chooseRace(day);
    if (!id) {
      shownRace = 0;
      title.textContent = 'Nessuna gara oggi';
      count.textContent = '';
      clear(last);
      empty.hidden = false;
      drawLeaders(men, []);
      drawLeaders(women, []);
      return;
    }
    const r = await fetch('/dati/gara/' + id, { cache: 'no-store' });
    if (!r.ok) throw new Error(String(r.status));
    draw(await r.json());
  });
}

const path = location.pathname;
let m;
if ((m = /^\/gara\/(\d+)$/.exec(path))) racePage(m[1]);
else if ((m = /^\/classifica\/(\d+)$/.exec(path))) standingsPage(m[1]);
else if ((m = /^\/schermo(?:\/(\d+))?$/.exec(path))) screenPage(m[1]);
else racesPage();
