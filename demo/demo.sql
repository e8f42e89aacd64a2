-- The demo database registered as "Demo" on the first start: a small shop
-- with customers, products and orders, a view, and one large table, so that
-- every kind of value the console shows has an example.
PRAGMA journal_mode = DELETE;
BEGIN;

CREATE TABLE customers (
    id            INTEGER PRIMARY KEY,
    name          VARCHAR(60) NOT NULL,
    "Address|Street" VARCHAR(80),
    "Address|City"   VARCHAR(40),
    email         VARCHAR(80),
    vip           BOOLEAN NOT NULL DEFAULT 0,
    born          DATE,
    registered_at DATETIME NOT NULL,
    notes         TEXT
);

INSERT INTO customers VALUES
 (1, 'Ada Lovelace',   '12 St James''s Square', 'London', 'ada@example.org', 1, '1815-12-10', '2024-01-05 09:30:00',
  'Prefers invoices by post.
Writes long letters about engines.
Third line of a long note.'),
 (2, 'Alan Turing',    '2 Hampton Road', 'Teddington', 'alan@example.org', 0, '1912-06-23', '2024-02-11 14:05:10', NULL),
 (3, 'Grace Hopper',   '7 Navy Yard', 'Arlington', NULL, 1, '1906-12-09', '2024-03-01 00:00:00', 'Ask about COBOL manuals.'),
 (4, 'Edsger Dijkstra','Plataanstraat 5', 'Nuenen', 'ewd@example.org', 0, NULL, '2024-03-17 18:45:59', NULL),
 (5, 'Barbara Liskov', '77 Mass Ave', 'Cambridge', 'liskov@example.org', 1, '1939-11-07', '2024-04-02 08:00:00',
  'Substitution principle fan club.'),
 (6, 'Zoë Müller-Ångström', 'Kungsgatan 1', 'Göteborg', 'zoe@example.org', 0, '1990-02-28', '2024-05-20 12:00:00',
  'Name with letters beyond ASCII: ä ö ü å ß ł € 漢字');

CREATE TABLE products (
    id          INTEGER PRIMARY KEY,
    code        CHAR(8) NOT NULL,
    title       VARCHAR(100) NOT NULL,
    price       NUMERIC(10,2) NOT NULL,
    weight_kg   REAL,
    in_stock    BOOLEAN NOT NULL,
    description TEXT,
    thumbnail   BLOB
);

INSERT INTO products VALUES
 (1, 'ENG-0001', 'Analytical Engine (kit)', 12999.99, 1250.5, 1,
  'Steam powered.
Assembly takes about a century.', X'89504E470D0A1A0A0000000D49484452'),
 (2, 'TAP-0042', 'Punched tape, 100 m', 4.50, 0.25, 1, 'For loading programs.', NULL),
 (3, 'MAN-0007', 'COBOL manual', 39.90, 0.8, 0, NULL, X'DEADBEEF'),
 (4, 'REL-1000', 'Relay, double throw', 0.35, 0.01, 1, 'Sold by the piece.', NULL),
 (5, 'BUG-0001', 'Moth (framed)', 1947.09, 0.05, 0, 'The first actual bug found.', NULL);

CREATE TABLE orders (
    id          INTEGER PRIMARY KEY,
    customer_id INTEGER NOT NULL REFERENCES customers(id),
    ordered_on  DATE NOT NULL,
    shipped_at  DATETIME,
    paid        BOOLEAN NOT NULL DEFAULT 0,
    total       NUMERIC(12,2)
);

CREATE TABLE order_items (
    order_id   INTEGER NOT NULL REFERENCES orders(id),
    product_id INTEGER NOT NULL REFERENCES products(id),
    quantity   INTEGER NOT NULL,
    unit_price NUMERIC(10,2) NOT NULL,
    PRIMARY KEY (order_id, product_id)
);

INSERT INTO orders VALUES
 (1, 1, '2024-06-01', '2024-06-03 10:15:00', 1, NULL),
 (2, 2, '2024-06-02', NULL, 0, NULL),
 (3, 3, '2024-06-02', '2024-06-05 16:40:30', 1, NULL),
 (4, 5, '2024-06-10', NULL, 0, NULL),
 (5, 1, '2024-07-01', '2024-07-02 09:00:00', 1, NULL);

INSERT INTO order_items VALUES
 (1, 1, 1, 12999.99), (1, 2, 3, 4.50),
 (2, 3, 2, 39.90),
 (3, 4, 500, 0.35), (3, 5, 1, 1947.09),
 (4, 2, 10, 4.50),
 (5, 3, 1, 39.90), (5, 4, 100, 0.35);

UPDATE orders SET total = (SELECT SUM(quantity * unit_price) FROM order_items WHERE order_id = orders.id)
 WHERE id IN (1, 3, 5);

CREATE VIEW order_summary AS
SELECT o.id AS order_id, c.name AS customer, o.ordered_on, o.paid,
       COUNT(i.product_id) AS lines, SUM(i.quantity * i.unit_price) AS amount
  FROM orders o
  JOIN customers c ON c.id = o.customer_id
  LEFT JOIN order_items i ON i.order_id = o.id
 GROUP BY o.id, c.name, o.ordered_on, o.paid;

-- One table large enough to feel the grid: 100,000 sensor readings.
CREATE TABLE readings (
    id        INTEGER PRIMARY KEY,
    sensor    VARCHAR(20) NOT NULL,
    taken_at  DATETIME NOT NULL,
    value     REAL,
    ok        BOOLEAN NOT NULL
);

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO readings (id, sensor, taken_at, value, ok)
SELECT i,
       'sensor-' || (i % 25),
       datetime('2024-01-01 00:00:00', '+' || (i * 37) || ' seconds'),
       CASE WHEN i % 97 = 0 THEN NULL ELSE round((i % 1000) / 10.0 + (i % 7) * 0.125, 3) END,
       (i % 13) <> 0
  FROM n;

COMMIT;
